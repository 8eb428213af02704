// The real archives of other ZIP projects (tests/fixtures/zip): every entry
// that the extractor supports comes out with the content Info-ZIP produced
// (expected/<archive>.sha256), the rest gets its code, and nothing is ever
// written outside the target folder.
#include "Unzip.h"
#include "UnzipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

namespace {

struct Outcome {
    int32_t result = 0;
    int32_t failure = 0; // code of the last entry that failed, 0 when none
    std::map<std::string, std::string> written; // relative path (UTF-8, '/') -> SHA-256
    std::set<std::string> failed; // relative names of the entries that failed
    std::map<std::string, std::string> renamed; // relative name -> the relative path it was created under
    int renamedEntries = 0;
};

// An archive's listing: relative path -> SHA-256 (comment lines skipped).
using Hashes = std::map<std::string, std::string>;

Hashes ReadHashes(const std::string& list)
{
    Hashes hashes;
    std::ifstream file(fs::path(FixtureDir()) / "expected" / list);
    for (std::string line; std::getline(file, line);)
        if (line.size() > 66 && line[0] != '#')
            hashes[line.substr(66)] = line.substr(0, 64);
    return hashes;
}

// What Info-ZIP extracted.
Hashes ExpectedHashes(const std::string& archive)
{
    return ReadHashes(archive + ".sha256");
}

// What 7-Zip extracted, where it differs from Info-ZIP (else empty).
Hashes SevenZipHashes(const std::string& archive)
{
    return ReadHashes(archive + ".7z.sha256");
}

// Names that an archive does not mark as UTF-8 are read in the system code
// page, which Info-ZIP does not do (it keeps the bytes, or converts them from
// other code pages), so where they are not plain ASCII they land elsewhere and
// are not required. The lists write bytes that are not UTF-8 as "\\xNN".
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
    const std::string prefix = Internal(target) + "\\";
    const auto relative = [&](const std::string& name) {
        std::string part = name.substr(std::min(prefix.size(), name.size()));
        std::replace(part.begin(), part.end(), '\\', '/');
        return part;
    };
    std::string entryName;
    for (const ReportLine& line : log.lines) {
        if (line.status == RepEntryStart)
            entryName = relative(line.name);
        if (line.status == RepEntryRenamed) {
            outcome.renamed[entryName] = relative(line.name);
            ++outcome.renamedEntries;
        }
        if (line.status == RepEntryFailed)
            outcome.failed.insert(entryName);
        if (line.status == RepEntryFailed || line.value == ZipSerious)
            outcome.failure = line.status == RepEntryFailed ? line.value : line.status;
    }
    // The files as they are named on disk: the reports show names in the code page only.
    if (fs::is_directory(target))
        for (const auto& item : fs::recursive_directory_iterator(target))
            if (item.is_regular_file())
                outcome.written[fs::relative(item.path(), target).generic_u8string()]
                    = Sha256Hex(ReadFile(item.path()));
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

// 7-Zip's list shows a symbolic link it made as an empty file; this
// extractor writes a link entry as a file that holds the link's target.
const std::string kEmptyContent = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Entries whose content differs from Info-ZIP's on purpose, and why.
const std::set<std::string> kDifferentContent = {
    // The local header's compressed size is too small: Info-ZIP stops there and
    // leaves an empty file; the deflate stream ends by itself and its CRC-32 matches.
    "libzip__data_incons-local-compsize-smaller.zip",
};

// Archives whose names both other tools write otherwise, and why.
const std::set<std::string> kDifferentNames = {
    // Two names with a NUL after "PK" and control characters: both tools cut
    // them at the NUL, into one file "PK"; here each NUL and control becomes
    // '_', so both entries come out, under names of their own.
    "zip2__zip64_magic_in_filename_4.zip",
    // An empty name: 7-Zip names the file after the archive, here it is '_'.
    "libzip__data_filename_duplicate_empty.zip",
    "perl-archive-zip__zip64-iocz.zip",
    // The comment holds a ZIP64 end record and locator of a directory that is
    // not this archive's: 7-Zip takes them (an empty "testfile.txt"); here, as
    // in Info-ZIP, the end record's directory counts (the entry "-").
    "libzip__data_zip64-in-archive-comment.zip",
};

// The hash a list gives a path, or none.
const std::string* HashOf(const Hashes& hashes, const std::string& path)
{
    const auto it = hashes.find(path);
    return it == hashes.end() ? nullptr : &it->second;
}

// Every file that came out under a name Info-ZIP wrote has Info-ZIP's
// content, a renamed one the content 7-Zip (or else Info-ZIP) gave the name it
// was created under; and every entry that 7-Zip (where its list differs, as
// for '..', which it writes as '_' and Info-ZIP as '__') or else Info-ZIP
// wrote under a plain name came out, or was reported failed or renamed.
TEST(Fixtures, EveryEntryComesOutWithItsContentOrIsReportedAndNothingLeavesTheTarget)
{
    const std::vector<std::string> archives = FixtureArchives();
    ASSERT_GT(archives.size(), 200u) << FixtureDir();
    int extracted = 0;
    for (const std::string& archive : archives) {
        const Outcome outcome = ExtractFixture(archive);
        const Hashes infoZip = ExpectedHashes(archive);
        const Hashes sevenZip = SevenZipHashes(archive);
        const bool sameContent = !kDifferentContent.count(archive);
        for (const auto& [path, hash] : outcome.written) {
            // An entry that only 7-Zip extracted (from an archive with bytes
            // before it, say) has 7-Zip's content.
            const std::string* expected = HashOf(infoZip, path);
            const std::string* other = HashOf(sevenZip, path);
            if (!expected && other && *other != kEmptyContent)
                expected = other;
            if (expected && sameContent) {
                EXPECT_EQ(hash, *expected) << archive << ": " << path;
                ++extracted;
            }
        }
        for (const auto& [name, created] : outcome.renamed) {
            const std::string* expected = HashOf(sevenZip, created);
            if (!expected)
                expected = HashOf(infoZip, created);
            if (expected && sameContent && outcome.written.count(created)) {
                EXPECT_EQ(outcome.written.at(created), *expected) << archive << ": " << name << " as " << created;
            }
        }
        if (outcome.result < 0)
            continue;
        for (const auto& [path, hash] : sevenZip.empty() ? infoZip : sevenZip) {
            if (IsPlainAscii(path) && !kDifferentNames.count(archive)) {
                EXPECT_TRUE(outcome.written.count(path) || outcome.failed.count(path) || outcome.renamed.count(path))
                    << archive << ": " << path << " neither extracted nor reported";
            }
        }
    }
    EXPECT_GT(extracted, 1000);
}

// Every name marked as UTF-8 in the real archives whose entries the extractor
// supports (the other archives with such names use methods it refuses,
// encryption or several disks), and the path Info-ZIP wrote it to where that
// differs.
struct FlaggedName {
    const char* archive;
    std::string name;
    std::string infoZipPath;
};

const std::string kRecording = "50700006_82901717_20240318\xE2\x80\x93"
                               "162450_"; // "–" is an en dash
const std::string kPrivet = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // привет
const FlaggedName kFlaggedNames[] = {
    {"commons-compress__COMPRESS-219.zip", "\xC3\xA4/\xC2\xB3zip.zip", {}}, // ä/³zip.zip
    {"commons-compress__COMPRESS-219.zip", "\xC3\xA4/\xC3\xBC.txt", {}}, // ä/ü.txt
    {"commons-compress__compress715.zip", kRecording + "CFG_5190.ilf", {}},
    {"commons-compress__compress715.zip", kRecording + "CFG_5190.zip", {}},
    {"commons-compress__compress715.zip", kRecording + "MEA_5190.LOG", {}},
    {"commons-compress__compress715.zip", kRecording + "MEA_5190.dmp", {}},
    {"commons-compress__compress715.zip", kRecording + "Speichergruppe-11_Monitoring_CAN_M5190M_7651_986197575850.mf4",
        {}},
    {"commons-compress__compress715.zip", kRecording + "Speichergruppe-14_Monitoring_AMT_M5190M_12394_986197575850.mf4",
        {}},
    {"jszip__utf8_in_name.zip",
        "\xE2\x82\xAC"
        "15.txt",
        {}}, // €15.txt
    {"libarchive__test_read_format_zip_filename_utf8_ru.zip", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
        {}}, // ПРИВЕТ; its привет differs in case only, which Windows writes into the same file
    {"libarchive__test_read_format_zip_filename_utf8_ru2.zip", kPrivet, {}},
    {"libzip__data_test-utf8.zip",
        "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC4\x87\xC3\xA7\xC4\x89\xC3\xA9\xC3\xA8\xC3\xAA\xC3"
        "\xAB\xC4\x93",
        {}}, // ÄÖÜäöüßćçĉéèêëē
    {"libzip__data_testfile-UTF8.zip", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC", {}}, // ÄÖÜßäöü
    // Made on MS-DOS: Info-ZIP read the name in code page 437 despite the flag.
    {"sharpcompress__Zip.deflate.mod.zip", "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt",
        "\\xd0\\xe9\\xf0\\xc1\\xd0\\xfc\\xd0\\xe9.txt"}, // тест.txt
    {"zip2__linux-7z.zip", "\xE4\xBD\xA0\xE5\xA5\xBD.txt", {}}, // 你好.txt
};

// Whatever the system code page, each comes out under its own name with the
// content Info-ZIP produced.
TEST(Fixtures, FlaggedNamesComeOutExactlyWithInfoZipsContent)
{
    std::map<std::string, Outcome> outcomes;
    for (const FlaggedName& flagged : kFlaggedNames) {
        if (!outcomes.count(flagged.archive))
            outcomes[flagged.archive] = ExtractFixture(flagged.archive);
        const Outcome& outcome = outcomes[flagged.archive];
        EXPECT_EQ(outcome.failure, 0) << flagged.archive;
        const auto written = outcome.written.find(flagged.name);
        ASSERT_NE(written, outcome.written.end()) << flagged.archive << ": " << flagged.name << " not extracted";
        const std::string& infoZipPath = flagged.infoZipPath.empty() ? flagged.name : flagged.infoZipPath;
        EXPECT_EQ(written->second, ExpectedHashes(flagged.archive).at(infoZipPath))
            << flagged.archive << ": " << flagged.name;
    }
}

struct FixtureCase {
    const char* archive;
    int32_t result; // the count, or the serious code
    int32_t failure; // the code of the last failed entry, 0 for none
    int renamed = 0; // the count of entries created under another name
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
        {"libarchive__test_read_format_zip_sfx", ZipNotArchive, 0}, // an archive behind a stub, but no '.' in the name
        // Bytes before the archive: found from the end record, offsets shifted.
        {"jszip__all_prepended_bytes.zip", 3, 0}, {"libarchive__test_read_format_zip_padded1.zip", 2, 0},
        {"libarchive__test_read_format_zip_padded3.zip", 2, 0}, // and bytes after it
        // Only the directory's offset is miscounted (by a data descriptor's 16 bytes), as 7-Zip sees it.
        {"commons-compress__bla-stored-dd.zip", 2, 0},
        {"zip2__comment_garbage.zip", ZipNotArchive, 0}, // no entries: begins with the end record
        // ZIP64: end records, extra fields, a descriptor, also behind bytes before the archive.
        {"jszip__zip64.zip", 1, 0}, {"rubyzip__zip64-sample.zip", 2, 0}, {"yauzl__success_zip64.zip", 2, 0},
        {"perl-archive-zip__zip64-iocz.zip", 1, 0, 1}, {"zip2__zip64_demo.zip", 1, 0},
        {"libzip__data_zip64-in-archive-comment.zip", 1, 0}, {"libzip__data_encrypt.zip", 1, ZipEncrypted}, // and one plain
        {"yauzl__success_bogus-compression-method.zip", 0, ZipUnsupported},
        {"commons-compress__COMPRESS-380-readbeyondmemory.zip", 1, 0}, // Deflate64
        // Zstandard, also several entries and frames of several blocks.
        {"libarchive__test_read_format_zip_zstd.zipx", 1, 0}, {"libarchive__test_read_format_zip_zstd_multi.zipx", 3, 0},
        {"libzip__data_testfile-zstd.zip", 1, 0}, {"sharpcompress__WinZip27_ZSTD.zipx", 3, 0},
        {"jszip__invalid_crc32.zip", 0, ZipCrcError},
        // Names that leave the target are created inside it, as 7-Zip does.
        {"libarchive__unzip_test_insecure_paths.zip", 6, 0, 5}, {"sharpcompress__Zip.Evil.zip", 2, 0, 1},
        {"rubyzip__path_traversal_relative1.zip", 2, 0, 1},
        // Names with control characters and ':' < > ? * | are renamed.
        {"libzip__data_test-cp437.zip", 16, 0, 5},
        {"yauzl__success_unicode-path-extra-field.zip", 1, 0, 1}, // a NUL inside the stored name
    };
    for (const FixtureCase& c : cases) {
        const Outcome outcome = ExtractFixture(c.archive);
        EXPECT_EQ(outcome.result, c.result) << c.archive;
        EXPECT_EQ(outcome.failure, c.failure) << c.archive;
        EXPECT_EQ(outcome.renamedEntries, c.renamed) << c.archive;
    }
}

// An MS-DOS stamp (date high, time low) for a local time.
uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second)
{
    return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 | uint32_t(hour) << 11
        | uint32_t(minute) << 5 | uint32_t(second / 2);
}

// Seconds by which a file's last-write time differs from the local time an
// MS-DOS stamp names (the file clock's epoch differs by platform, so both
// are measured back from now).
long long StampDifference(const fs::path& file, uint32_t dosTime)
{
    std::tm local{};
    local.tm_year = int(dosTime >> 25) + 80;
    local.tm_mon = int(dosTime >> 21 & 15) - 1;
    local.tm_mday = int(dosTime >> 16 & 31);
    local.tm_hour = int(dosTime >> 11 & 31);
    local.tm_min = int(dosTime >> 5 & 63);
    local.tm_sec = int(dosTime & 31) * 2;
    local.tm_isdst = -1;
    using std::chrono::seconds;
    const auto stampAge = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
        - seconds(std::mktime(&local));
    const auto fileAge
        = std::chrono::duration_cast<seconds>(fs::file_time_type::clock::now() - fs::last_write_time(file));
    return (stampAge - fileAge).count();
}

// Archives made here by real tools in the forms they write ZIP64 and
// archives behind a stub (README.md of the fixtures): every entry comes out
// with Info-ZIP's content, its CRC-32 checked, and the time its header gives.
TEST(Fixtures, ArchivesMadeHereByRealToolsComeOutWholeWithTheirTimes)
{
    const uint32_t source = DosStamp(2024, 5, 6, 7, 8, 10); // the time the source files were given
    const struct {
        const char* archive;
        uint32_t dosTime;
    } cases[] = {
        {"ozvik__infozip-fz.zip", source}, // zip -fz: ZIP64 end record, locator and extra fields
        {"ozvik__infozip-pipe.zip", DosStamp(2027, 1, 4, 14, 0, 26)}, // stored, ZIP64 sizes in the local header only
        {"ozvik__infozip-pipe-streamed.zip", DosStamp(2027, 1, 4, 14, 0, 42)}, // a 64-bit data descriptor
        {"ozvik__python-zip64-stored.zip", source}, {"ozvik__python-zip64-deflated.zip", source},
        {"ozvik__python-zip64-streamed.zip", source}, // stored and deflated, 64-bit data descriptors
        {"ozvik__sfx-adjusted.zip", source}, // a stub before the archive, offsets fixed with zip -A
        {"ozvik__sfx-unadjusted.zip", source}, // the same stub, offsets left as they were
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        ReportLog log;
        const std::string path = (fs::path(FixtureDir()) / c.archive).string();
        const auto expected = ExpectedHashes(c.archive);
        ASSERT_FALSE(expected.empty()) << c.archive;
        EXPECT_EQ(ExtractArchive(path.c_str(), scratch.Sub("out").c_str(), "*.*", ReportLog::Routine, nullptr),
            int32_t(expected.size()))
            << c.archive;
        for (const ReportLine& line : log.lines) {
            EXPECT_NE(line.status, RepEntryFailed) << c.archive << ": " << line.name;
            if (line.status == RepEntryStart) {
                EXPECT_EQ(line.dosTime, c.dosTime) << c.archive << ": " << line.name;
            }
        }
        for (const auto& [name, hash] : expected) {
            const fs::path file = scratch.Path() / "out" / name;
            ASSERT_TRUE(fs::is_regular_file(file)) << c.archive << ": " << name;
            EXPECT_EQ(Sha256Hex(ReadFile(file)), hash) << c.archive << ": " << name;
            EXPECT_LE(std::abs(StampDifference(file, c.dosTime)), 2) << c.archive << ": " << name;
        }
    }
}

// tests/fixtures/deflate64: 7-Zip's Deflate64 (method 9), with distances
// beyond deflate's 32 KiB and long runs; make.sh says how the files were
// made, and so does this. The extraction checks each entry's CRC-32 too.
TEST(Fixtures, SevenZipDeflate64ComesOutExactly)
{
    uint32_t x = 2463534242u;
    std::string block;
    for (int i = 0; i < 50000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        block.push_back(static_cast<char>(x >> 24));
    }
    const std::string far = block + block + block.substr(10000);
    const std::string runs = std::string(70000, 'a') + block.substr(0, 300) + std::string(66000, 'b')
        + block.substr(300, 300) + std::string(1000, 'c');
    const Outcome outcome = ExtractFixture("../deflate64/7z-deflate64.zip");
    EXPECT_EQ(outcome.result, 2);
    EXPECT_EQ(outcome.failure, 0);
    EXPECT_EQ(outcome.written,
        (std::map<std::string, std::string>{{"far.bin", Sha256Hex(far)}, {"runs.bin", Sha256Hex(runs)}}));
}

// tests/fixtures/zstd: Debian's zstd at several levels, windows and frame
// layouts, as entries of method 93 beside a deflated one (make.py).
TEST(Fixtures, ZstdToolStreamsComeOutExactly)
{
    const std::string text = Sha256Hex(ReadFile(fs::path(FixtureDir()) / ".." / "zstd" / "text.bin"));
    std::string small;
    for (int i = 0; i < 40; ++i)
        small += "Ozvik scans what it unpacks.\n";
    std::map<std::string, std::string> expected{{"deflated.txt", Sha256Hex(small)}, {"small.bin", Sha256Hex(small)}};
    for (const char* name : {"level1", "level3", "level19", "ultra22", "long", "nocheck", "stdin", "window1k", "frames"})
        expected[std::string(name) + ".bin"] = text;
    const Outcome outcome = ExtractFixture("../zstd/zstd.zip");
    EXPECT_EQ(outcome.result, 11);
    EXPECT_EQ(outcome.failure, 0);
    EXPECT_EQ(outcome.written, expected);
}

} // namespace
