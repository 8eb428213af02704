// ExtractArchive and ArchiveSizes: the report protocol, the result codes, the
// single-run rule, Escape, and the names that are refused.
#include "Unzip.h"
#include "UnzipTestSupport.h"
#include "ZipUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using Sequence = std::vector<std::string>;

// Fixture for whole extraction runs. gtest builds a new fixture object for each test, so each
// starts with its own scratch folder, fake UI and empty report log. Tests build an archive from
// ZipItems, extract it into m_target, and then compare three things: the result code, the sequence
// of reports, and the listing and contents of the scratch folder.
class ExtractArchiveTest : public ::testing::Test {
protected:
    // Writes to a.zip each time, so a second call in the same test replaces the earlier archive
    // and returns the same path. That is why a.zip appears in the listings beside out.
    std::string Archive(const std::vector<ZipItem>& items)
    {
        WriteFile(m_scratch.Path() / "a.zip", BuildZip(items));
        return m_scratch.Sub("a.zip");
    }
    // Logs through ReportLog::Routine on each call; a test that needs a run without a report
    // routine has to call ExtractArchive itself. The result is the number of entries dealt with,
    // or a code such as ZipBusy or ZipAborted.
    int32_t Extract(const std::string& archive, const char* pattern = "*.*", TQuestionRoutine question = nullptr)
    {
        return ExtractArchive(archive.c_str(), m_target.c_str(), pattern, ReportLog::Routine, question);
    }
    // Files and folders of the target, relative to the scratch folder.
    Sequence Listing() const { return m_scratch.Listing(); }

    ScratchDir m_scratch;
    FakeUi m_ui;
    ReportLog m_log;
    // Has to stay below m_scratch: members are initialised in the order of their declaration, and
    // this initialiser already calls m_scratch.
    std::string m_target = m_scratch.Sub("out");
};

TEST_F(ExtractArchiveTest, ReportsEveryStepOfARun)
{
    ZipItem first{"a.txt", "hello"};
    first.attributes = 0x20;
    // The pattern *t* used below matches a.txt and tsub/ but not skip.bin, so the run has one
    // file, one folder and one entry left out.
    const std::string archive = Archive({first, {"skip.bin", "zz"}, {"tsub/", ""}});
    EXPECT_EQ(Extract(archive, "*t*"), 2);
    // Each string is "status:value". Here -1004 opens the run, -1000 starts an entry, -1001 gives
    // the bytes of one write, -1002 ends the entry and -1005 ends the run. The folder entry has no
    // write report, and the entry that the pattern leaves out has no report at all.
    EXPECT_EQ(m_log.Sequence(),
        (Sequence{
            "-1004:-1004", "-1000:-1000", "-1001:5", "-1002:-1002", "-1000:-1000", "-1002:-1002", "-1005:-1005"}));
    const std::vector<ReportLine>& lines = m_log.lines;
    EXPECT_EQ(lines[0].name, archive);
    // The opening report sums the whole archive, 5 + 2 + 0 = 7, with skip.bin included; the
    // closing one at lines[6] has only the 5 bytes of the entries that matched.
    EXPECT_EQ(lines[0].unpacked, 7);
    EXPECT_EQ(lines[0].packed, 7);
    EXPECT_EQ(lines[0].attributes, 0);
    EXPECT_EQ(lines[1].name, Internal(m_target) + "\\a.txt");
    EXPECT_EQ(lines[1].unpacked, 5);
    EXPECT_EQ(lines[1].attributes, 0x20);
    EXPECT_EQ(lines[1].dosTime, first.dosTime);
    EXPECT_EQ(lines[1].isDirectory, 0);
    EXPECT_EQ(lines[4].name, Internal(m_target) + "\\tsub\\");
    EXPECT_EQ(lines[4].isDirectory, 1);
    EXPECT_EQ(lines[6].name, archive);
    EXPECT_EQ(lines[6].dosTime, 0xFFFFFFFFu);
    EXPECT_EQ(lines[6].attributes, -1);
    EXPECT_EQ(lines[6].unpacked, 5) << "sums over the matching entries only";
    EXPECT_EQ(lines[6].isDirectory, 1) << "left as the last entry report set it";
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", "out/a.txt", "out/tsub"}));
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "a.txt"), "hello");
    // SetReportRoutine hands back the routine that was set before, so a null result shows that the
    // run has removed its own.
    EXPECT_EQ(SetReportRoutine(nullptr), nullptr) << "no current report routine after the run";
}

// The run still extracts and counts its entry; only the reporting is absent, so the log, which
// nothing feeds here, stays empty.
TEST_F(ExtractArchiveTest, WithoutReportRoutineThereIsNoRunStart)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    EXPECT_EQ(ExtractArchive(archive.c_str(), m_target.c_str(), "*.*", nullptr, nullptr), 1);
    EXPECT_TRUE(m_log.lines.empty());
}

TEST_F(ExtractArchiveTest, WritesStoredDataInWindowLoads)
{
    // 70000 bytes come out as two full blocks of 32768 and a rest of 4464. The empty entry goes
    // from its start straight to its end with no write report, yet its file is still created.
    ZipItem big{"big", Bytes(70000, 'b')};
    ZipItem empty{"empty", ""};
    EXPECT_EQ(Extract(Archive({big, empty})), 2);
    EXPECT_EQ(m_log.Sequence(),
        (Sequence{"-1004:-1004", "-1000:-1000", "-1001:32768", "-1001:32768", "-1001:4464", "-1002:-1002",
            "-1000:-1000", "-1002:-1002", "-1005:-1005"}));
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "big"), big.content);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "empty"), "");
}

TEST_F(ExtractArchiveTest, ASavingOfAGrownEntryIsKeptModulo256)
{
    // The stored block puts 5 header bytes before the 10 data bytes, so 15 packed bytes stand for
    // 10 unpacked. The saving is (10 - 15) / 10 = -50 percent, and in one unsigned byte that is
    // 256 - 50 = 206.
    const std::string archive = Archive({DeflatedInStoredBlock("g", "0123456789")});
    EXPECT_EQ(Extract(archive), 1);
    EXPECT_EQ(m_log.lines[1].packed, 15);
    EXPECT_EQ(m_log.lines[1].saving, 206) << "-50 %";
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "g"), "0123456789");
}

TEST_F(ExtractArchiveTest, AFailedEntryIsReportedAndTheRunGoesOn)
{
    ZipItem bad{"b.txt", "second"};
    // Makes the recorded CRC-32 differ from that of the data. The mismatch shows only once the
    // data has been written, so the sequence has a write report of 6 bytes before the failure, and
    // the finished file has to be removed again.
    bad.crcDelta = 1;
    const std::string archive = Archive({{"a.txt", "first"}, bad, {"c.txt", "third"}});
    EXPECT_EQ(Extract(archive), 2);
    EXPECT_EQ(m_log.Sequence(),
        (Sequence{"-1004:-1004", "-1000:-1000", "-1001:5", "-1002:-1002", "-1000:-1000", "-1001:6", "-1003:-1",
            "-1000:-1000", "-1001:5", "-1002:-1002", "-1005:-1005"}));
    EXPECT_EQ(m_log.lines[6].name, Internal(m_target) + "\\b.txt");
    EXPECT_EQ(m_log.lines.back().unpacked, 16) << "the failed entry counts in the sums";
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", "out/a.txt", "out/c.txt"}));
}

// Entries whose output paths pass the 259 characters of a plain Windows path
// come out whole, the folders on their way too.
TEST_F(ExtractArchiveTest, EntriesDeeperThanAPlainPathAllowsComeOutWhole)
{
    // Each folder name has 64 characters, well within what a file system allows one name; only the
    // whole path is too long. The four levels with their slashes make 260 characters before the
    // target and the file name are added.
    const std::string level(64, 'd');
    const std::string deep = level + "/" + level + "/" + level + "/" + level + "/";
    // Stops the test if the scratch path is so short that the full path would not pass 300
    // characters: 1 + 260 + 8 leaves at least 32 for the target.
    ASSERT_GT(m_target.size() + 1 + deep.size() + std::strlen("deep.txt"), 300u);
    EXPECT_EQ(Extract(Archive({{deep, ""}, {deep + "deep.txt", "at the bottom"}})), 2);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / level / level / level / level / "deep.txt"), "at the bottom");
}

// Entries that fail, each with its code, and one whose name climbs out of the
// target: the archive's other entries come out exactly wherever the hostile
// one stands in the directory.
TEST_F(ExtractArchiveTest, EveryOtherEntryComesOutWhereverAHostileOneStands)
{
    ZipItem encrypted{"encrypted.txt", "secret"};
    encrypted.flags = 1;
    ZipItem unsupported{"ppmd.bin", "data"};
    unsupported.method = 98;
    unsupported.packed = "data";
    ZipItem badCrc{"crc.txt", "checksum"};
    badCrc.crcDelta = 1;
    ZipItem badDeflate{"deflate.bin", "data"};
    badDeflate.method = 8;
    badDeflate.packed = "\x07"; // a final block of the reserved type 3
    ZipItem badHeader{"header.txt", "no header"};
    badHeader.brokenSignature = true;
    const struct {
        ZipItem item;
        int32_t status; // of the report that tells what became of it
        int32_t value;
        std::string created; // what it was created as, when it was
    } hostile[] = {{encrypted, RepEntryFailed, ZipEncrypted, {}}, {unsupported, RepEntryFailed, ZipUnsupported, {}},
        {badCrc, RepEntryFailed, ZipCrcError, {}}, {badDeflate, RepEntryFailed, ZipBadData, {}},
        {badHeader, RepEntryFailed, ZipBadData, {}}, {{"../../up.txt", "climbed"}, RepEntryRenamed, 0, "up.txt"}};
    const std::vector<ZipItem> good
        = {{"a.txt", "first"}, DeflatedInStoredBlock("b.bin", "second"), {"d/c.txt", "third"}};
    // Picks out the reports that tell what became of the hostile entry. Good entries send neither
    // status, so exactly one such report is expected in each run.
    const auto telling
        = [](const ReportLine& line) { return line.status == RepEntryFailed || line.status == RepEntryRenamed; };
    for (const auto& h : hostile)
        for (const size_t at : {size_t{0}, size_t{2}, good.size()}) {
            const std::string what = h.item.name + " at " + std::to_string(at);
            std::vector<ZipItem> items = good;
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), h.item);
            // All rounds share one fixture, so the log and the target are cleared here; otherwise
            // the files and reports of the round before would count in this one.
            m_log.lines.clear();
            fs::remove_all(m_scratch.Path() / "out");
            const bool created = !h.created.empty();
            EXPECT_EQ(Extract(Archive(items)), created ? 4 : 3) << what;
            const std::vector<ReportLine>& lines = m_log.lines;
            const auto told = std::find_if(lines.begin(), lines.end(), telling);
            ASSERT_NE(told, lines.end()) << what;
            EXPECT_EQ(told->status, h.status) << what;
            EXPECT_EQ(told->value, h.value) << what;
            // A failed entry is reported under the name the archive gives it, a renamed one under
            // the name it was created with, so ../../up.txt shows up as up.txt.
            EXPECT_EQ(told->name, Internal(m_target) + "\\" + Internal(created ? h.created : h.item.name)) << what;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), telling), 1) << what;
            EXPECT_EQ(lines.back().status, RepRunDone) << what;
            // The good entries add 5 + 6 + 5 = 16 bytes. The hostile entry's declared size is
            // added even when it fails: with the encrypted one, whose content is 6 bytes, the sum
            // is 22.
            EXPECT_EQ(lines.back().unpacked, 16 + static_cast<int64_t>(h.item.content.size())) << what;
            Sequence expected = {"a.zip", "out", "out/a.txt", "out/b.bin", "out/d", "out/d/c.txt"};
            if (created)
                expected.push_back("out/" + h.created);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Listing(), expected) << what;
            EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "a.txt"), "first") << what;
            EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "b.bin"), "second") << what;
            EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "d" / "c.txt"), "third") << what;
            if (created) {
                EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / h.created), h.item.content) << what;
            }
        }
}

// A folder entry that names the target itself creates nothing, and changes
// nothing of the target.
TEST_F(ExtractArchiveTest, AFolderEntryThatNamesTheTargetIsReportedAndCreatesNothing)
{
    ZipItem up{"../", ""};
    // The read-only bit would fall on the target if this entry's attributes were applied to it.
    // The file extracted afterwards shows that the target still takes new files.
    up.attributes = 0x01;
    // The safe form of "../" is empty, so its report shows the target with a trailing backslash.
    // "a/../" keeps its first part and becomes a folder a inside the target. Both count as
    // extracted, which with later.txt makes 3.
    EXPECT_EQ(Extract(Archive({up, {"a/../", ""}, {"later.txt", "later"}})), 3);
    EXPECT_EQ(m_log.Sequence(),
        (Sequence{"-1004:-1004", "-1000:-1000", "-1006:0", "-1002:-1002", "-1000:-1000", "-1006:0", "-1002:-1002",
            "-1000:-1000", "-1001:5", "-1002:-1002", "-1005:-1005"}));
    EXPECT_EQ(m_log.lines[2].name, Internal(m_target) + "\\");
    EXPECT_EQ(m_log.lines[5].name, Internal(m_target) + "\\a\\");
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", "out/a", "out/later.txt"}));
}

TEST_F(ExtractArchiveTest, SoftFailureCodes)
{
    ZipItem ppmd{"m", "data"};
    ppmd.method = 98;
    ppmd.packed = "data";
    ZipItem encrypted{"e", "data"};
    encrypted.flags = 1;
    // Both entries fail before any data is written, so the sequence goes from the entry's start to
    // its failure. The failure's code stands in the report's value, while the run itself ends
    // normally and returns 0 extracted entries.
    for (const auto& [item, code] : {std::pair{ppmd, ZipUnsupported}, std::pair{encrypted, ZipEncrypted}}) {
        m_log.lines.clear();
        EXPECT_EQ(Extract(Archive({item})), 0);
        EXPECT_EQ(
            m_log.Sequence(), (Sequence{"-1004:-1004", "-1000:-1000", "-1003:" + std::to_string(code), "-1005:-1005"}));
    }
}

TEST_F(ExtractArchiveTest, TheQuestionRoutineMaySkipAnExistingFile)
{
    fs::create_directories(m_scratch.Path() / "out");
    WriteFile(m_scratch.Path() / "out" / "a.txt", "old");
    const std::string archive = Archive({{"a.txt", "new content"}, {"b.txt", "b"}});
    // A static local can be used in a lambda without a capture, so the lambda still fits a plain
    // routine parameter. It is set to 0 separately because a static keeps its value if the test is
    // repeated in one process.
    static int s_questions;
    s_questions = 0;
    // A false answer keeps the old file, but the entry still counts in the result of 2 and still
    // sends its write report of 11 bytes and its end report. The method value 9, checked below in
    // both of those reports, marks the file that was kept.
    EXPECT_EQ(Extract(archive, "*.*",
                  [](TZipReport* report) {
                      ++s_questions;
                      EXPECT_EQ(int32_t{report->Status}, RepEntryStart); // a packed field: compared as a copy
                      return false;
                  }),
        2);
    // Only a.txt exists before the run, so b.txt is created without a question.
    EXPECT_EQ(s_questions, 1);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "a.txt"), "old");
    EXPECT_EQ(m_log.Sequence(),
        (Sequence{"-1004:-1004", "-1000:-1000", "-1001:11", "-1002:-1002", "-1000:-1000", "-1001:1", "-1002:-1002",
            "-1005:-1005"}));
    EXPECT_EQ(m_log.lines[2].method, 9);
    EXPECT_EQ(m_log.lines[3].method, 9);
}

TEST_F(ExtractArchiveTest, WithoutQuestionRoutineAReadOnlyFileIsReplaced)
{
    ZipItem item{"a.txt", "new"};
    item.attributes = 0x01;
    const std::string archive = Archive({item});
    EXPECT_EQ(Extract(archive), 1);
    // The first run leaves a.txt read-only, so this second one has to get past that protection to
    // replace it. The permission check at the end shows that the new file is read-only again.
    EXPECT_EQ(Extract(archive), 1);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "a.txt"), "new");
    EXPECT_EQ(fs::status(m_scratch.Path() / "out" / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(ExtractArchiveTest, EscapeAbortsAndDeletesThePartialFile)
{
    // 70000 bytes take more than one write, so the run can be stopped with the file partly
    // written. The second entry must not appear either: the listing holds only the archive and the
    // empty target folder.
    const std::string archive = Archive({{"big", Bytes(70000, 'b')}, {"after", "a"}});
    m_ui.keyDown = 27;
    EXPECT_EQ(Extract(archive), ZipAborted);
    EXPECT_EQ(m_log.lines.back().value, ZipSerious);
    // The closing report of an aborted run has ZipAborted as its status and ZipSerious as its
    // value, in place of the usual end of run.
    EXPECT_EQ(m_log.lines.back().status, ZipAborted);
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out"}));
    EXPECT_EQ(SetReportRoutine(nullptr), nullptr);
}

TEST_F(ExtractArchiveTest, FailuresBeforeTheEntryLoopSendNoReport)
{
    WriteFile(m_scratch.Path() / "empty.zip", BuildZip({}));
    // Starts with the signature of a local header but has no end record or directory, so it gets
    // ZipNoDirectory where the archive without entries gets ZipNotArchive.
    WriteFile(m_scratch.Path() / "nodir.zip", "PK\x03\x04" + Bytes(100, 'x'));
    const std::string empty = m_scratch.Sub("empty.zip");
    EXPECT_EQ(ExtractArchive("", m_target.c_str(), "*.*", ReportLog::Routine, nullptr), ZipMissingArgument);
    EXPECT_EQ(ExtractArchive(empty.c_str(), "", "*.*", ReportLog::Routine, nullptr), ZipMissingArgument);
    EXPECT_EQ(Extract(empty), ZipNotArchive);
    EXPECT_EQ(Extract(m_scratch.Sub("nodir.zip")), ZipNoDirectory);
    EXPECT_TRUE(m_log.lines.empty());
    // Starts at -1 so that a call which left the packed size alone would show.
    int64_t packed = -1;
    // Without entries to sum, the file's own length is returned: 22 bytes for an end record alone,
    // and 4 + 100 = 104 for the file without a directory. The packed size is 22 in the first case
    // but 0 in the second, and a missing file gives 0 for both.
    EXPECT_EQ(ArchiveSizes(empty.c_str(), packed), 22);
    EXPECT_EQ(packed, 22);
    EXPECT_EQ(ArchiveSizes(m_scratch.Sub("nodir.zip").c_str(), packed), 104);
    EXPECT_EQ(packed, 0);
    EXPECT_EQ(ArchiveSizes(m_scratch.Sub("missing.zip").c_str(), packed), 0);
    EXPECT_EQ(packed, 0);
}

TEST_F(ExtractArchiveTest, ArchiveSizesSumsEveryEntry)
{
    int64_t packed = 0;
    // Unpacked 5 + 10 = 15. Packed 5 + 15 = 20, because the stored deflate block adds 5 bytes of
    // header to its 10 bytes of data.
    EXPECT_EQ(ArchiveSizes(Archive({{"a", "12345"}, DeflatedInStoredBlock("g", "0123456789")}).c_str(), packed), 15);
    EXPECT_EQ(packed, 20);
}

// An archive over 4 GiB, made sparse at test time (the hole takes no disk):
// a stored entry of 4.5 GiB of zeros, left in the archive by the pattern,
// then a small entry whose local header lies beyond 4 GiB.
TEST_F(ExtractArchiveTest, AnArchiveOver4GiBGivesItsSizesAndItsLastEntry)
{
    constexpr int64_t kBig = int64_t{9} << 29; // 4.5 GiB
    // The content stays empty and the sizes are only declared; the zeros come from the hole in the
    // sparse file. The pattern given to Extract keeps this entry from being decoded.
    ZipItem big{"big.bin", ""};
    big.declaredPacked = kBig;
    big.declaredUnpacked = kBig;
    big.zip64 = kZip64Unpacked | kZip64Packed;
    ZipItem small{"small.txt", "beyond 4 GiB"};
    small.zip64 = kZip64Offset;
    const Bytes head = LocalHeader(big);
    // The big entry's header and its 4.5 GiB come first, so this offset no longer fits in 32 bits
    // and has to be carried in the Zip64 field of the small entry's directory record.
    const uint64_t smallOffset = head.size() + kBig;
    const Bytes smallLocal = LocalHeader(small) + small.content;
    const Bytes directory = CentralHeader(big, 0) + CentralHeader(small, smallOffset);
    const uint64_t directoryOffset = smallOffset + smallLocal.size();
    // The end record is filled with 0xFFFF and 0xFFFFFFFF, which in Zip64 archives send the reader
    // to the Zip64 end record for the real values. That record follows the directory directly, so
    // the locator gets directoryOffset + directory.size().
    const Bytes tail = smallLocal + directory + Zip64EndRecord(2, directory.size(), directoryOffset)
        + Zip64Locator(directoryOffset + directory.size()) + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    const std::string archive = m_scratch.Sub("big.zip");
    if (!WriteSparseFile(archive, head, kBig, tail))
        GTEST_SKIP() << "this file system holds no sparse file of 4.5 GiB";

    int64_t packed = 0;
    // The small entry adds the 12 characters of "beyond 4 GiB". Both entries are stored, so the
    // packed and unpacked sums are equal and the saving in the opening report is 0.
    EXPECT_EQ(ArchiveSizes(archive.c_str(), packed), kBig + 12);
    EXPECT_EQ(packed, kBig + 12);
    EXPECT_EQ(Extract(archive, "small.txt"), 1);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "small.txt"), "beyond 4 GiB");
    // An ASSERT, because the checks below index into the log and need these reports to be there.
    ASSERT_EQ(m_log.Sequence(), (Sequence{"-1004:-1004", "-1000:-1000", "-1001:12", "-1002:-1002", "-1005:-1005"}));
    EXPECT_EQ(m_log.lines[0].unpacked, kBig + 12);
    EXPECT_EQ(m_log.lines[0].packed, kBig + 12);
    EXPECT_EQ(m_log.lines[0].saving, 0);
}

TEST_F(ExtractArchiveTest, OnlyOneRunAtATime)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    // Statics carry the paths into the report callback and the nested result out of it, so the
    // lambda needs no captures.
    static std::string s_archive;
    static std::string s_target;
    static int32_t s_nested;
    s_archive = archive;
    s_target = m_scratch.Sub("nested");
    // Starts a second run from inside the first one's entry report. The inner run must be turned
    // away before it creates its target folder, and the outer one must still finish its entry.
    m_log.onReport = [](int32_t, TZipReport* report) {
        if (report->Status == RepEntryStart)
            s_nested = ExtractArchive(s_archive.c_str(), s_target.c_str(), "*.*", nullptr, nullptr);
    };
    EXPECT_EQ(Extract(archive), 1);
    EXPECT_EQ(s_nested, ZipBusy);
    EXPECT_FALSE(fs::exists(s_target));
}

TEST_F(ExtractArchiveTest, AfterAnExceptionTheRunsWaitForTheStaleBusyFlag)
{
    const std::string archive = Archive({{"a.txt", Bytes(100, 'a')}});
    // The exception leaves ExtractArchive in the middle of an entry, before the run can end
    // normally, so the mark that a run is active stays set.
    m_log.onReport = [](int32_t, TZipReport* report) {
        if (report->Status == RepEntryWrite)
            throw 7;
    };
    EXPECT_THROW(Extract(archive), int);
    // Without this the next accepted run would throw again at its first write.
    m_log.onReport = nullptr;
    EXPECT_EQ(Extract(archive), ZipBusy);
    EXPECT_EQ(m_log.lines.back().value, ZipSerious);
    // Moves the fake clock forward so that the leftover mark counts as stale. The same call that
    // was just refused as busy is then accepted, with nothing else reset in between.
    m_ui.now += 30001;
    EXPECT_EQ(Extract(archive), 1);
}

// The folders of a relative path and the path itself, each below prefix.
Sequence WithFolders(const std::string& prefix, const std::string& path)
{
    // For the prefix around/target/ and the path w/x.txt this gives around/target/w and
    // around/target/w/x.txt. The path must not end in a slash, or its last folder would be listed
    // twice, once with the slash. The result is not sorted; the caller does that.
    Sequence paths;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        paths.push_back(prefix + path.substr(0, slash));
    paths.push_back(prefix + path);
    return paths;
}

// Names that would leave the target or that Windows cannot hold: the entry
// is created inside the target under a safe name, reported as renamed, and
// the run goes on. The target lies in a folder of its own, which must hold
// nothing else afterwards; the archive lies beside that folder.
TEST_F(ExtractArchiveTest, NamesThatCannotStandAreCreatedInsideTheTargetUnderSafeNames)
{
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {{"../x.txt", "x.txt"}, {"a/../../x.txt", "a/x.txt"}, {"../../../x.txt", "x.txt"},
        {"/abs.txt", "abs.txt"}, {"\\abs.txt", "abs.txt"}, {"C:x.txt", "x.txt"}, {"c:\\w\\x.txt", "w/x.txt"},
        {"//server/share/s.txt", "s.txt"}, {"\\\\?\\C:\\q.txt", "q.txt"}, {"s:stream", "stream"},
        {"nul/../x", "_nul/x"}, {"..", "_"}, {"dir/CON", "dir/_CON"}, {"nul.txt", "_nul.txt"},
        {"com1.log", "_com1.log"}, {"a.", "a_"}, {"dir /x", "dir_/x"}, {"t\tab", "t_ab"}, {"d/s:stream", "d/s_stream"},
        {"LPT3", "_LPT3"}, {"aux .c", "_aux .c"}, {"CONIN$", "_CONIN$"}, {"conout$.txt", "_conout$.txt"},
        {"what?.txt", "what_.txt"}};
    const std::string target = m_scratch.Sub("around/target");
    for (const auto& c : cases) {
        m_log.lines.clear();
        // Removes the target together with the folder around it, so a file that an earlier case
        // let out of the target could not be mistaken for one of this case.
        fs::remove_all(m_scratch.Path() / "around");
        const std::string archive = Archive({{"ok.txt", "fine"}, {c.name, "odd"}, {"later.txt", "later"}});
        EXPECT_EQ(ExtractArchive(archive.c_str(), target.c_str(), "*.*", ReportLog::Routine, nullptr), 3) << c.name;
        // The middle entry is reports 4 to 7: start, renamed, 3 bytes written, done. The rename
        // comes after the start and before the first write, so the start report still has the
        // archive's name and the later ones have the safe name.
        EXPECT_EQ(m_log.Sequence(),
            (Sequence{"-1004:-1004", "-1000:-1000", "-1001:4", "-1002:-1002", "-1000:-1000", "-1006:0", "-1001:3",
                "-1002:-1002", "-1000:-1000", "-1001:5", "-1002:-1002", "-1005:-1005"}))
            << c.name;
        EXPECT_EQ(m_log.lines[4].name, Internal(target + "/" + c.name))
            << c.name << ": the name as the archive gives it";
        EXPECT_EQ(m_log.lines[5].name, Internal(target + "/" + c.safe)) << c.name << ": the name as created";
        EXPECT_EQ(m_log.lines[7].name, Internal(target + "/" + c.safe)) << c.name;
        EXPECT_EQ(ReadFile(m_scratch.Path() / "around" / "target" / c.safe), "odd") << c.name;
        Sequence expected = WithFolders("around/target/", c.safe);
        expected.insert(
            expected.end(), {"a.zip", "around", "around/target", "around/target/later.txt", "around/target/ok.txt"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(), expected) << c.name << ": nothing beside the target";
    }
}

// A renamed file never takes the place of a file another entry created or of
// a folder: it gets a number, as 7-Zip's automatic renaming numbers. A name
// the archive gives twice is still one file, written twice, and a file there
// before the run is replaced or asked about, as before.
TEST_F(ExtractArchiveTest, ARenamedFileThatLandsOnATakenNameGetsANumber)
{
    fs::create_directories(m_scratch.Path() / "out");
    // This file is there before the run and no entry has created it, so ../pre.txt may replace it
    // and gets no number.
    WriteFile(m_scratch.Path() / "out" / "pre.txt", "there before");
    // Only renamed entries give way. The second and third entries become x_1.txt and x_2.txt,
    // while the plain x.txt with "four" overwrites the first. CON would become _CON, but the
    // folder has that name, so it becomes _CON_1. ".." takes "_", which leaves "__1" for ".". The
    // last entry finds x.txt, x_1.txt and x_2.txt taken and becomes x_3.txt.
    const std::string archive = Archive({{"x.txt", "one"}, {"../x.txt", "two"}, {"/x.txt", "three"}, {"x.txt", "four"},
        {"_CON/", ""}, {"CON", "five"}, {"..", "six"}, {".", "seven"}, {"../pre.txt", "eight"}, {"../x.txt", "nine"}});
    EXPECT_EQ(Extract(archive), 10);
    Sequence renamed;
    for (const ReportLine& line : m_log.lines)
        if (line.status == RepEntryRenamed)
            renamed.push_back(line.name.substr(Internal(m_target).size() + 1));
    // The number goes before the extension, or at the end of a name that has none. "_" and pre.txt
    // are listed without a number because they were renamed but met no file of this run.
    EXPECT_EQ(renamed, (Sequence{"x_1.txt", "x_2.txt", "_CON_1", "_", "__1", "pre.txt", "x_3.txt"}));
    const struct {
        const char* path;
        const char* content;
    } files[] = {{"x.txt", "four"}, {"x_1.txt", "two"}, {"x_2.txt", "three"}, {"x_3.txt", "nine"}, {"_CON_1", "five"},
        {"_", "six"}, {"__1", "seven"}, {"pre.txt", "eight"}};
    for (const auto& file : files)
        EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / file.path), file.content) << file.path;
    EXPECT_TRUE(fs::is_directory(m_scratch.Path() / "out" / "_CON"));
    // The archive and the target folder make 2, then come the 8 files above and the folder _CON.
    // More than that would mean an entry had left a file under an unexpected name.
    EXPECT_EQ(Listing().size(), 2 + std::size(files) + 1);

    m_log.lines.clear();
    // Names taken in one run do not count in the next: pre.txt is now simply a file that was there
    // before, so the question routine is asked and no number is given. As with other kept files,
    // the 3 bytes are still reported and the entry still counts.
    EXPECT_EQ(Extract(Archive({{"../pre.txt", "ten"}}), "*.*", [](TZipReport*) { return false; }), 1);
    EXPECT_EQ(
        m_log.Sequence(), (Sequence{"-1004:-1004", "-1000:-1000", "-1006:0", "-1001:3", "-1002:-1002", "-1005:-1005"}));
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "pre.txt"), "eight") << "the question kept it";
}

// A deflate block that keeps its bytes as they are.
Bytes StoredBlock(const Bytes& data, bool final)
{
    // The length field has 16 bits, so data must be at most 65535 bytes long. After the byte with
    // the final flag come the length and its complement, low byte first: 3000 is 0x0BB8 and gives
    // B8 0B 47 F4.
    const auto length = static_cast<uint32_t>(data.size());
    const char header[] = {static_cast<char>(final ? 1 : 0), static_cast<char>(length & 0xFF),
        static_cast<char>(length >> 8), static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
    return Bytes(header, sizeof header) + data;
}

// The "quoted overlap" zip bomb in small: the outer entry's deflate data
// quotes the inner entry's local header in a stored block and goes on with
// the inner entry's data, so both decode the same kernel; each is valid on
// its own. The directory lists them in the order given; a damaged outer
// entry fails its CRC check after it has read everything.
Bytes QuotedOverlap(bool outerFirst, uint32_t outerDeclaredSize = 0, bool outerDamaged = false)
{
    const Bytes kernel(3000, 'k');
    ZipItem inner{"inner", kernel};
    inner.method = 8;
    inner.packed = StoredBlock(kernel, true);
    const Bytes innerHeader = LocalHeader(inner);
    // The outer entry's content is the inner entry's local header followed by the kernel, which is
    // just what its two stored blocks decode to. Its CRC-32 is therefore right unless outerDamaged
    // changes it.
    ZipItem outer{"outer", innerHeader + kernel};
    outer.method = 8;
    outer.packed = StoredBlock(innerHeader, false) + inner.packed;
    outer.crcDelta = outerDamaged ? 1 : 0;
    Bytes outerHeader = LocalHeader(outer);
    // Bytes 18 to 21 of a local header hold the compressed size, low byte first, so 5 is written
    // as 05 00 00 00. The directory record made below keeps the real size; only the local header
    // makes the smaller claim.
    if (outerDeclaredSize != 0) // a local header that claims less data than the stream takes
        for (int i = 0; i < 4; ++i)
            outerHeader[18 + i] = static_cast<char>(outerDeclaredSize >> (8 * i));
    const Bytes archive = outerHeader + outer.packed;
    // The inner local header lies inside the outer entry's data, behind the outer header and the 5
    // header bytes of the stored block that quotes it.
    const auto innerOffset = static_cast<uint32_t>(outerHeader.size() + 5);
    const Bytes outerEntry = CentralHeader(outer, 0);
    const Bytes innerEntry = CentralHeader(inner, innerOffset);
    const Bytes directory = outerFirst ? outerEntry + innerEntry : innerEntry + outerEntry;
    return archive + directory
        + EndRecord(2, static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(archive.size()));
}

// Entries that share bytes: the second one walked fails as bad data, whether
// its headers say so (then its output is never touched) or its decoder runs
// into the first one's bytes (then its output is deleted).
TEST_F(ExtractArchiveTest, AnEntryThatSharesBytesWithAnEarlierOneFailsAsBadData)
{
    ZipItem shared{"a", "shared data"};
    const Bytes sharedArchive = LocalHeader(shared) + shared.content;
    ZipItem second = shared;
    second.name = "b";
    // Both directory records point at offset 0, so a and b share one local header and the same
    // data.
    const Bytes sharedDirectory = CentralHeader(shared, 0) + CentralHeader(second, 0);
    const struct {
        const char* what;
        Bytes archive;
        const char* extracted;
        const char* refused;
        bool decoded; // the refused entry was written before its overlap showed
    } cases[] = {
        {"quoted overlap, outer first", QuotedOverlap(true), "outer", "inner", false},
        {"quoted overlap, inner first", QuotedOverlap(false), "inner", "outer", false},
        {"outer claims only its first block", QuotedOverlap(false, 5), "inner", "outer", true},
        {"one local header for two entries",
            sharedArchive + sharedDirectory
                + EndRecord(
                    2, static_cast<uint32_t>(sharedDirectory.size()), static_cast<uint32_t>(sharedArchive.size())),
            "a", "b", false},
    };
    for (const auto& c : cases) {
        m_log.lines.clear();
        fs::remove_all(m_scratch.Path() / "out");
        WriteFile(m_scratch.Path() / "a.zip", c.archive);
        EXPECT_EQ(Extract(m_scratch.Sub("a.zip")), 1) << c.what;
        // The sequence is checked from its end, with one report dropped after each check: run
        // done, failure, the refused entry's write if it had one, its start, and before that the
        // end of the first entry. Dropping only from the back keeps the indexes equal to those of
        // m_log.lines.
        Sequence sequence = m_log.Sequence();
        ASSERT_GE(sequence.size(), 5u) << c.what;
        EXPECT_EQ(sequence.back(), "-1005:-1005") << c.what;
        sequence.pop_back();
        EXPECT_EQ(sequence.back(), "-1003:-4") << c.what;
        EXPECT_EQ(m_log.lines[sequence.size() - 1].name, Internal(m_target) + "\\" + c.refused) << c.what;
        sequence.pop_back();
        if (c.decoded)
            sequence.pop_back(); // the one block of the refused entry
        EXPECT_EQ(sequence.back(), "-1000:-1000") << c.what;
        EXPECT_EQ(sequence[sequence.size() - 2], "-1002:-1002") << c.what << ": the first entry is done";
        EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", std::string("out/") + c.extracted})) << c.what;
    }
}

// Otherwise a damaged entry that covers another one's bytes would hide it.
TEST_F(ExtractArchiveTest, AFailedEntryLeavesTheBytesItReadToTheEntriesAfterIt)
{
    WriteFile(m_scratch.Path() / "a.zip", QuotedOverlap(true, 0, true));
    EXPECT_EQ(Extract(m_scratch.Sub("a.zip")), 1);
    // Counted from the end, the last report closes the run, and before it come the inner entry's
    // done, write and start. The fifth from the end is therefore the outer entry's CRC failure.
    EXPECT_EQ(m_log.Sequence()[m_log.lines.size() - 5], "-1003:-1") << "the outer entry";
    EXPECT_EQ(m_log.Sequence()[m_log.lines.size() - 2], "-1002:-1002") << "the inner entry";
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", "out/inner"}));
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "inner"), Bytes(3000, 'k'));
}

TEST_F(ExtractArchiveTest, EachEntryOfTheQuotedOverlapIsValidOnItsOwn)
{
    // With one entry left out by the pattern, the other meets no bytes already read, so each run
    // extracts one. The target is not cleared between the two, which lets both files be checked
    // after the loop.
    for (const char* pattern : {"inner", "outer"}) {
        WriteFile(m_scratch.Path() / "a.zip", QuotedOverlap(true));
        EXPECT_EQ(Extract(m_scratch.Sub("a.zip"), pattern), 1) << pattern;
    }
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "inner"), Bytes(3000, 'k'));
    // The outer file holds the quoted local header before the kernel: 30 fixed bytes and the 5
    // letters of "inner".
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "outer").size(), 3000u + 30 + 5);
}

TEST_F(ExtractArchiveTest, ANameTooLongForTheFileSystemFailsTheEntryInsteadOfBeingCut)
{
    // Longer than the 255 characters a file system gives one name, and than
    // the 259 the report's record holds.
    const std::string archive = Archive({{"ok.txt", "fine"}, {std::string(300, 'n'), "long"}, {"later.txt", "later"}});
    // The long name fails when its file is to be created, so no write report comes between its
    // start and its failure. Cutting the name would have made a file that the listing below does
    // not allow.
    EXPECT_EQ(Extract(archive), 2);
    EXPECT_EQ(m_log.Sequence()[5], "-1003:-2");
    EXPECT_EQ(m_log.lines[5].name.size(), 259u) << "the report shows the path cut";
    EXPECT_EQ(Listing(), (Sequence{"a.zip", "out", "out/later.txt", "out/ok.txt"}));
}

TEST_F(ExtractArchiveTest, AReadOnlyFolderEntryStillTakesItsFiles)
{
    ZipItem folder{"ro/", ""};
    // 0x11 is the folder bit 0x10 with the read-only bit 0x01. The folder's entry comes before its
    // file, so the protection must not stop the file from being created in it.
    folder.attributes = 0x11;
    EXPECT_EQ(Extract(Archive({folder, {"ro/a.txt", "a"}})), 2);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "ro" / "a.txt"), "a");
}

TEST_F(ExtractArchiveTest, AStoredEntryWithDataDescriptorIsExtracted)
{
    ZipItem first{"first.txt", "described"};
    // Flag bit 3: the sizes and the CRC-32 follow the data in a descriptor. The plain second entry
    // shows that the extra bytes after the first one's data do not disturb what comes next.
    first.flags = 8;
    ZipItem second{"second.txt", "plain"};
    EXPECT_EQ(Extract(Archive({first, second})), 2);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "first.txt"), "described");
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "second.txt"), "plain");
}

// A Zstandard entry whose sizes follow it ends where its last frame does:
// the two frames are decoded, the descriptor after them is read, and the
// deflated entries around it come out too.
TEST_F(ExtractArchiveTest, AZstandardEntryWithDataDescriptorIsExtracted)
{
    const fs::path fixtures = fs::path(FixtureDir()) / ".." / "zstd";
    ZipItem zstd{"frames.bin", ReadFile(fixtures / "text.bin")};
    zstd.method = 93;
    zstd.packed = ReadFile(fixtures / "frames.zst");
    zstd.flags = 8;
    EXPECT_EQ(Extract(Archive({DeflatedInStoredBlock("a.txt", "before"), zstd, DeflatedInStoredBlock("b.txt", "after")})),
        3);
    // A plain comparison in EXPECT_TRUE, so a mismatch does not print both files in full.
    EXPECT_TRUE(ReadFile(m_scratch.Path() / "out" / "frames.bin") == zstd.content);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out" / "b.txt"), "after");
}

TEST_F(ExtractArchiveTest, SlashesInTheTargetBecomeBackslashes)
{
    const std::string archive = Archive({{"d/a.txt", "x"}});
    // The target ends in a slash and neither of its folders exists yet. The reported path must
    // have a single backslash where the target and the entry's name meet, and t1, t2 and d all
    // have to be created on the way.
    const std::string target = m_scratch.Sub("t1") + "/t2/";
    EXPECT_EQ(ExtractArchive(archive.c_str(), target.c_str(), "*.*", ReportLog::Routine, nullptr), 1);
    EXPECT_EQ(m_log.lines[1].name, Internal(m_scratch.Sub("t1")) + "\\t2\\d\\a.txt");
    EXPECT_EQ(ReadFile(m_scratch.Path() / "t1" / "t2" / "d" / "a.txt"), "x");
}

} // namespace
