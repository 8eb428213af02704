// Differential test of Deflate64 against 7-Zip's encoder: data of every kind,
// with repeats up to 64 KiB back, packed by `7z a -tzip -mm=Deflate64` at
// several levels, comes out of the extraction byte for byte (which checks
// each entry's CRC-32 too). Needs 7z (Debian's p7zip-full).
#include "GeneratedData.h"
#include "Unzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace inflate_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, so for the zero-byte entries a missing output shows
// only in the extraction count.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Single quotes keep the shell from splitting or expanding the path; the path itself must hold no
// single quote.
std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

TEST(Inflate64AgainstSevenZip, EveryKindAndLevel)
{
    if (std::system("7z > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "7z is not installed (p7zip-full)";
    const fs::path dir = fs::temp_directory_path() / ("ozvik-inflate64-" + std::to_string(getpid()));
    // A leftover directory of the same process id would let 7z add to an old archive.
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    struct File {
        std::string name;
        Bytes data;
    };
    std::vector<File> files;
    std::string names;
    uint32_t seed = 1;
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs, Kind::LongMatches, Kind::Records})
        for (size_t size : {size_t{0}, size_t{1}, size_t{1000}, size_t{70000}, size_t{300000}}) {
            std::string name = std::string(KindName(kind)) + "-" + std::to_string(size);
            // The names go unquoted into the shell command, so "long matches-1000" becomes
            // "long-matches-1000".
            std::replace(name.begin(), name.end(), ' ', '-');
            // Distances reach back at most as far as the data already made, so only the 70000 and
            // 300000 byte files can have repeats beyond Deflate's 32768.
            files.push_back({name, Generate(kind, size, seed++, 65536)});
            // The temporary stream closes at the end of the statement, so the data is written out
            // before 7z reads it.
            std::ofstream(dir / "in" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(files.back().data.data()),
                    static_cast<std::streamsize>(size));
            names += " " + name;
        }
    for (int level : {1, 5, 9}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const fs::path archive = dir / ("level" + std::to_string(level) + ".zip");
        const fs::path out = dir / ("out" + std::to_string(level));
        // Run from inside the input directory, 7z stores bare names, which the lookup under the
        // output directory relies on.
        ASSERT_EQ(std::system(("cd " + Quoted(dir / "in") + " && 7z a -tzip -mm=Deflate64 -mx=" + std::to_string(level)
                                  + " " + Quoted(archive) + names + " > /dev/null")
                                  .c_str()),
            0);
        EXPECT_EQ(ExtractArchive(archive.c_str(), out.c_str(), "*.*", nullptr, nullptr),
            static_cast<int32_t>(files.size()));
        // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not up to 300000
        // bytes.
        for (const File& file : files)
            EXPECT_TRUE(ReadAll(out / file.name) == file.data) << file.name;
    }
    fs::remove_all(dir);
}

} // namespace
