// The real archives of other ZIP projects (tests/fixtures/zip): every entry
// that the extractor supports comes out with the content Info-ZIP produced
// (expected/<archive>.sha256), the rest gets its code, and nothing is ever
// written outside the target folder.
#include "Sha256.h"
#include "Unzip.h"
#include "UnzipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace {

struct Outcome {
    int32_t result = 0;
    int32_t failure = 0; // code of the last entry that failed, 0 when none
    std::map<std::string, std::string> written; // relative path ('/') -> SHA-256
};

// What Info-ZIP extracted: relative path -> SHA-256 (comment lines skipped).
std::map<std::string, std::string> ExpectedHashes(const std::string& archive)
{
    std::map<std::string, std::string> hashes;
    std::ifstream list(fs::path(FixtureDir()) / "expected" / (archive + ".sha256"));
    for (std::string line; std::getline(list, line);)
        if (line.size() > 66 && line[0] != '#')
            hashes[line.substr(66)] = line.substr(0, 64);
    return hashes;
}

// Info-ZIP converts names that are not plain ASCII (code pages, UTF-8 flags,
// Unicode path fields); the extractor converts only names flagged as UTF-8,
// to the system code page, and keeps other bytes as that code page's, so such
// names land elsewhere and are not compared. The lists write such bytes as "\xNN".
bool IsPlainAscii(const std::string& path)
{
    return std::all_of(path.begin(), path.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

Outcome ExtractFixture(const std::string& archive)
{
    ScratchDir scratch;
    ReportLog log;
    const std::string target = scratch.Sub("out");
    const std::string path = (fs::path(FixtureDir()) / archive).string();
    Outcome outcome;
    outcome.result = ExtractArchive(path.c_str(), target.c_str(), "*.*", ReportLog::Routine, nullptr);
    const size_t prefix = target.size() + 1;
    for (const ReportLine& line : log.lines) {
        if (line.status == RepEntryFailed || line.value == ZipSerious)
            outcome.failure = line.status == RepEntryFailed ? line.value : line.status;
        if (line.status != RepEntryDone || line.isDirectory || line.method == 9 || line.name.size() <= prefix)
            continue;
        std::string relative = line.name.substr(prefix);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // The test reads files through std::filesystem, whose narrow paths need not be the system code page's.
        if (!IsPlainAscii(relative))
            continue;
        outcome.written[relative] = Sha256Hex(ReadFile(fs::path(target) / relative));
    }
    for (const std::string& name : scratch.Listing())
        EXPECT_TRUE(name == "out" || name.rfind("out/", 0) == 0) << archive << " wrote " << name;
    return outcome;
}

std::vector<std::string> FixtureArchives()
{
    std::vector<std::string> archives;
    for (const auto& item : fs::directory_iterator(FixtureDir()))
        if (item.is_regular_file()
            && fs::exists(fs::path(FixtureDir()) / "expected" / (item.path().filename().string() + ".sha256")))
            archives.push_back(item.path().filename().string());
    std::sort(archives.begin(), archives.end());
    return archives;
}

// Entries whose content differs from Info-ZIP's on purpose, and why.
const std::set<std::string> kDifferentContent = {
    // The local header's compressed size is too small: Info-ZIP stops there and
    // leaves an empty file; the deflate stream ends by itself and its CRC-32 matches.
    "libzip__data_incons-local-compsize-smaller.zip",
};

TEST(Fixtures, SupportedEntriesMatchTheirHashesAndNothingLeavesTheTarget)
{
    const std::vector<std::string> archives = FixtureArchives();
    ASSERT_GT(archives.size(), 200u) << FixtureDir();
    int extracted = 0;
    for (const std::string& archive : archives) {
        const Outcome outcome = ExtractFixture(archive);
        const auto expected = ExpectedHashes(archive);
        for (const auto& [path, hash] : outcome.written) {
            const auto it = expected.find(path);
            if (it != expected.end() && !kDifferentContent.count(archive)) {
                EXPECT_EQ(hash, it->second) << archive << ": " << path;
                ++extracted;
            }
        }
        const bool complete = outcome.result >= 0 && outcome.failure == 0;
        if (!complete)
            continue;
        for (const auto& [path, hash] : expected) {
            if (!IsPlainAscii(path))
                continue;
            EXPECT_TRUE(outcome.written.count(path)) << archive << ": " << path << " not extracted";
        }
    }
    EXPECT_GT(extracted, 1000);
}

struct FixtureCase {
    const char* archive;
    int32_t result; // the count, or the serious code
    int32_t failure; // the code of the last failed entry, 0 for none
};

// One or two archives per behaviour: methods, descriptors, refusals.
TEST(Fixtures, CodesOfNotableArchives)
{
    const FixtureCase cases[] = {
        {"commons-compress__SHRUNK.ZIP", 2, 0}, {"sharpcompress__Zip.shrink.zip", 3, 0},
        {"zip2__legacy_implode.zip", 1, 0}, {"libarchive__test_compat_zip_implode.zip", 5, 0}, // both dictionaries
        {"commons-compress__imploding-4Kdict-2trees.zip", 1, 0},
        {"sharpcompress__Zip.uncompressed.zip", 4, 0}, // stored with data descriptors
        {"jszip__data_descriptor.zip", 1, 0}, // deflated with a data descriptor
        {"yauzl__success_everything.zip", 1006, 0}, // many small entries
        {"libarchive__test_read_format_zip_sfx", ZipNotArchive, 0},
        {"jszip__all_prepended_bytes.zip", ZipNotArchive, 0},
        {"zip2__comment_garbage.zip", ZipNotArchive, 0}, // no entries: begins with the end record
        {"jszip__zip64.zip", ZipNoDirectory, 0}, {"libzip__data_encrypt.zip", 0, ZipEncrypted},
        {"yauzl__success_bogus-compression-method.zip", 0, ZipUnsupported},
        {"commons-compress__COMPRESS-380-readbeyondmemory.zip", 0, ZipUnsupported}, // deflate64
        {"jszip__invalid_crc32.zip", 0, ZipCrcError},
        {"libarchive__unzip_test_insecure_paths.zip", ZipBadData, ZipBadData},
        {"sharpcompress__Zip.Evil.zip", ZipBadData, ZipBadData},
        {"rubyzip__path_traversal_relative1.zip", ZipBadData, ZipBadData},
        // Names with control characters fail their entries alone; the other 11 are unpacked.
        {"libzip__data_test-cp437.zip", 11, ZipBadData},
        {"yauzl__success_unicode-path-extra-field.zip", 0, ZipBadData}, // a NUL inside the stored name
    };
    for (const FixtureCase& c : cases) {
        const Outcome outcome = ExtractFixture(c.archive);
        EXPECT_EQ(outcome.result, c.result) << c.archive;
        EXPECT_EQ(outcome.failure, c.failure) << c.archive;
    }
}

} // namespace
