// The archive walker: recognising archives, finding the end record, reading
// directory entries, and ExtractEntry on single entries.
#include "Unzip.h"
#include "UnzipTestSupport.h"
#include "ZipWalker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

// Builds small archives byte by byte, writes them to a scratch folder and checks what the walker
// and ExtractEntry make of them. The usual path is BuildZip, a file on disk, FirstEntry and
// NextEntry until a result other than ZipOk, and then ExtractEntry with or without the walked
// entry. Zip64Test extends the fixture with a walk that also extracts what it finds, and with
// hand-patched headers. The tests compare result codes and also what is left on disk, since a
// refused or failed entry must not leave a file behind. Time is the fake clock's, so it moves only
// when a test moves it.
class WalkerTest : public ::testing::Test {
protected:
    // Rewrites the same a.zip on each call, so a path returned earlier then leads to the newer
    // archive.
    std::string Archive(const std::vector<ZipItem>& items, const Bytes& comment = {})
    {
        WriteFile(m_scratch.Path() / "a.zip", BuildZip(items, comment));
        return m_scratch.Sub("a.zip");
    }
    std::vector<std::string> Names(const std::string& archive)
    {
        std::vector<std::string> names;
        TZipEntry entry;
        // Any result but ZipOk ends the loop, so an archive that fails to open gives an empty list
        // rather than an error of its own.
        for (int32_t result = FirstEntry(archive.c_str(), entry); result == ZipOk; result = NextEntry(entry))
            names.push_back(entry.Name);
        // A walk that runs to its end must have released the directory buffer itself, without a
        // call to CloseEntries.
        EXPECT_FALSE(entry.DirBuffer);
        return names;
    }

    // Must stay ahead of m_folder, which takes its path from here: members are initialised in the
    // order they are declared. They are destroyed in reverse, so the folder is removed after the
    // target is gone.
    ScratchDir m_scratch;
    const ZipTarget m_folder{m_scratch.Sub("").c_str()};
    FakeUi m_ui;
};

TEST_F(WalkerTest, IsArchiveFileLooksAtTheNameAndTheFirstLocalHeader)
{
    const std::string archive = Archive({{"a.txt", "hello"}});
    EXPECT_TRUE(IsArchiveFile(archive.c_str()));
    // The copies hold the very bytes that were just accepted, so only the name can make the
    // difference: an .exe before .zip is refused, and so is a name without an extension.
    fs::copy_file(archive, m_scratch.Path() / "setup.exe.zip");
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("setup.exe.zip").c_str()));
    fs::copy_file(archive, m_scratch.Path() / "nodot");
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("nodot").c_str()));
    // An archive without entries is nothing but an end record, so there is no local header to
    // find.
    WriteFile(m_scratch.Path() / "empty.zip", BuildZip({}));
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("empty.zip").c_str()));
    fs::create_directory(m_scratch.Path() / "dir.zip");
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("dir.zip").c_str()));
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("missing.zip").c_str()));
}

TEST_F(WalkerTest, WalksEveryEntryAndTurnsSlashesIntoBackslashes)
{
    const std::string archive = Archive({{"a.txt", "1"}, {"dir/", ""}, {"dir/b.txt", "22"}});
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "dir\\", "dir\\b.txt"}));
}

TEST_F(WalkerTest, ReadsTheFieldsOfAnEntry)
{
    // Stored by default, so the packed size equals the unpacked 300 further down.
    ZipItem item{"f.bin", Bytes(300, 'x')};
    item.attributes = 0x21;
    item.dosTime = 0x12345678;
    ZipItem unix{"u.bin", "u"};
    // The same attribute value as the first entry but from another host system, so the 0 expected
    // below can only come from the host check.
    unix.hostSystem = 3;
    unix.attributes = 0x21;
    const std::string archive = Archive({item, unix});
    TZipEntry entry;
    ASSERT_EQ(FirstEntry(archive.c_str(), entry), ZipOk);
    EXPECT_EQ(entry.UnpackedSize, 300);
    EXPECT_EQ(entry.PackedSize, 300);
    EXPECT_EQ(entry.Attributes, 0x21);
    EXPECT_EQ(entry.DosTime, 0x12345678u);
    EXPECT_EQ(entry.Method, 0);
    EXPECT_EQ(entry.LocalHeaderOffset, 0u);
    ASSERT_EQ(NextEntry(entry), ZipOk);
    EXPECT_EQ(entry.Attributes, 0) << "attributes of other systems are not MS-DOS attributes";
    EXPECT_EQ(NextEntry(entry), ZipNoMoreEntries);
    // Asked again on purpose: the end of the walk is a lasting state, and a further call must not
    // fail or start over.
    EXPECT_EQ(NextEntry(entry), ZipNoMoreEntries);
    CloseEntries(entry);
}

TEST_F(WalkerTest, FindsTheEndRecordBehindALongComment)
{
    // The end record sits 5022 bytes before the end of the file, 22 of its own and 5000 of
    // comment, so the search has to go back well beyond the last few bytes.
    EXPECT_EQ(Names(Archive({{"a.txt", "x"}}, Bytes(5000, 'c'))), std::vector<std::string>{"a.txt"});
}

TEST_F(WalkerTest, AnEndSignatureInTheCommentThatFitsTheFileIsTakenAsTheEndRecord)
{
    // The fake record ends the file with an empty comment, as a real one
    // would; its directory at offset 0 is a local header: no entries.
    Bytes fake("PK\x05\x06", 4);
    // With the signature this makes the full 22 bytes of an end record, and the zeros include a
    // comment length of 0, which is just what follows it.
    fake += Bytes(18, '\0');
    TZipEntry entry;
    EXPECT_EQ(FirstEntry(Archive({{"a.txt", "x"}}, "note " + fake).c_str(), entry), ZipNoMoreEntries);
    EXPECT_FALSE(entry.DirBuffer);
}

TEST_F(WalkerTest, EndSignaturesInTheCommentThatDoNotFitTheFileArePassedOver)
{
    const Bytes signature("PK\x05\x06", 4);
    const Bytes fields(18, '\0');
    // What rules a signature out is the comment length at byte 20 of its record. In the rows of c
    // that field reads 0x6363, or 25443, while 4982 or 64982 bytes follow. In the first row only
    // five bytes follow the signature, too few for a record at all. In the others the length is 0
    // although text comes after it.
    const Bytes comments[] = {
        "see " + signature + " here",
        "quoted: " + signature + fields + "and more", // a whole record, its comment not reaching the end
        signature + Bytes(5000, 'c'), // the real record in the window before
        Bytes(5000, 'c') + signature + fields + "tail", // with 5000 bytes more before it
        signature + Bytes(65000, 'c'), // as far back as a comment can reach
    };
    // Two entries, so a walk that began from a wrong record would show up as a short list.
    for (const Bytes& comment : comments)
        EXPECT_EQ(
            Names(Archive({{"a.txt", "x"}, {"b.txt", "y"}}, comment)), (std::vector<std::string>{"a.txt", "b.txt"}))
            << comment.substr(0, 20);
}

TEST_F(WalkerTest, WhenNoEndRecordFitsTheOneNearestTheEndIsTaken)
{
    // Bytes after the archive: the end record's comment no longer reaches the end.
    WriteFile(m_scratch.Path() / "tail.zip", BuildZip({{"a.txt", "x"}}) + "trailing bytes");
    EXPECT_EQ(Names(m_scratch.Sub("tail.zip")), std::vector<std::string>{"a.txt"});
}

TEST_F(WalkerTest, ArchivesWithoutEndRecordOrDirectoryRoom)
{
    // One entry serves all the failing calls, so each must leave it fit for the next.
    TZipEntry entry;
    // Nine bytes, fewer than the 22 of the smallest end record.
    WriteFile(m_scratch.Path() / "short.zip", "PK\x03\x04 tiny");
    EXPECT_EQ(FirstEntry(m_scratch.Sub("short.zip").c_str(), entry), ZipFileError);
    WriteFile(m_scratch.Path() / "noend.zip", "PK\x03\x04" + Bytes(9000, 'n'));
    EXPECT_EQ(FirstEntry(m_scratch.Sub("noend.zip").c_str(), entry), ZipFileError);
    WriteFile(m_scratch.Path() / "empty.zip", "");
    EXPECT_EQ(FirstEntry(m_scratch.Sub("empty.zip").c_str(), entry), ZipFileError);
    EXPECT_EQ(FirstEntry(m_scratch.Sub("missing.zip").c_str(), entry), ZipFileError);
    // Here the end record is found, but it stands at the very start of the file with no room for a
    // directory before it, and that has a code of its own.
    WriteFile(m_scratch.Path() / "early.zip", BuildZip({}));
    EXPECT_EQ(FirstEntry(m_scratch.Sub("early.zip").c_str(), entry), ZipNoDirectory);
    EXPECT_FALSE(entry.DirBuffer);
}

TEST_F(WalkerTest, ALongNameIsCutTo259Characters)
{
    // The walk goes on with the shortened name instead of failing; the last 41 characters are
    // lost.
    const std::string name(300, 'n');
    const std::vector<std::string> names = Names(Archive({{name, "x"}}));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name.substr(0, 259));
}

TEST_F(WalkerTest, RefusedMethodsAndEncryptionLeaveAnExistingFileAlone)
{
    ZipItem method98{"a", "data"};
    method98.method = 98; // PPMd
    // These bytes are no valid data for any method, which does not matter: the method must be
    // refused before they are used.
    method98.packed = "????";
    ZipItem encrypted{"a", "data"};
    encrypted.flags = 1;
    const struct {
        ZipItem item;
        int32_t code;
    } cases[] = {{method98, ZipUnsupported}, {encrypted, ZipEncrypted}};
    for (const auto& c : cases) {
        const std::string archive = Archive({c.item});
        // Written anew for each case, so the second does not depend on how the first one left the
        // file.
        WriteFile(m_scratch.Path() / "out", "keep");
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0), c.code);
        EXPECT_EQ(ReadFile(m_scratch.Path() / "out"), "keep");
    }
}

TEST_F(WalkerTest, LocalHeaderFailures)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    const std::string out = m_scratch.Sub("out");
    // Offset 1 lies inside the header, where no signature stands, and 100000 lies beyond the file.
    // Both count as bad data, while an archive that cannot be opened has a different code.
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 1, 0), ZipBadData);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 100000, 0), ZipBadData);
    EXPECT_EQ(ExtractEntry(m_folder, m_scratch.Sub("missing.zip").c_str(), out.c_str(), 0, 0), ZipOpenFailed);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(WalkerTest, CreatesMissingFoldersAndSetsTheTimeStamp)
{
    ZipItem item{"a.txt", "content"};
    // The MS-DOS stamp has the date in its upper half and the time in its lower: years since 1980
    // from bit 25, month from 21, day from 16, hour from 11, minute from 5. Seconds are stored
    // halved, so the 3 stands for 6 seconds.
    item.dosTime = (uint32_t{2001 - 1980} << 25 | 2u << 21 | 3u << 16) | (4u << 11 | 5u << 5 | 3u);
    const std::string archive = Archive({item});
    const fs::path out = m_scratch.Path() / "x" / "y" / "a.txt";
    // ExtractEntry takes paths with backslashes on every platform, hence Internal, while the file
    // is read back through the native path.
    ASSERT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(out.string()).c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ReadFile(out), "content");
    // 2001-02-03 04:05:06 local time; the file clock's epoch differs by platform, so compare with a known stamp.
    WriteFile(m_scratch.Path() / "ref", "");
    std::tm local{};
    // The tm struct counts years from 1900 and months from 0, so 101 and 1 are February 2001.
    local.tm_year = 101;
    local.tm_mon = 1;
    local.tm_mday = 3;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    // Leaves it to mktime to work out whether daylight saving applied on that day.
    local.tm_isdst = -1;
    const auto seconds = std::chrono::seconds(std::mktime(&local));
    const auto now = std::chrono::system_clock::now();
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) - seconds;
    // Each stamp is turned into an age against its own clock, so the epochs cancel out. The two
    // seconds allow for the time between the two readings and for the cut to whole seconds.
    const auto fileAge
        = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - fs::last_write_time(out));
    EXPECT_LE(std::abs((age - fileAge).count()), 2);
}

TEST_F(WalkerTest, ADirectoryEntryCreatesItsFoldersAndSucceedsEvenWhenItCannot)
{
    const std::string archive = Archive({{"d/", ""}});
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(m_scratch.Sub("p") + "/q/").c_str(), 0, 0), ZipOk);
    EXPECT_TRUE(fs::is_directory(m_scratch.Path() / "p" / "q"));
    // A plain file stands where the folder would have to go, so q cannot be made below it, and the
    // entry still counts as extracted.
    WriteFile(m_scratch.Path() / "file", "");
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(m_scratch.Sub("file") + "/q/").c_str(), 0, 0), ZipOk);
}

// A path of folders of `unit` repeated 200 times each, then a name, of
// exactly `units` UTF-16 units below base.
std::string PathOfUnits(const std::string& base, const std::string& unit, size_t unitsEach, size_t units)
{
    std::string path = base;
    size_t counted = base.size(); // the scratch folder's path is ASCII
    // Each round adds a folder of 200 characters and a separator. The bound of 201 characters
    // makes sure something is left for the final name: with one unit each, 202 left become 1 after
    // a round.
    while (units - counted > 201 * unitsEach) {
        for (int i = 0; i < 200; ++i)
            path += unit;
        path += '\\';
        counted += 200 * unitsEach + 1;
    }
    // With two units to a character the total can end one above the request, which is still beyond
    // the limit under test.
    for (; counted < units; counted += unitsEach)
        path += unit;
    return path;
}

// Nothing of a path beyond the limit is made, not even the folders on its
// way: it is refused, not cut.
TEST_F(WalkerTest, AnOutputPathBeyondTheLimitIsRefusedNotCut)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    // One unit over the limit, the shortest path that must be refused.
    const std::string out = PathOfUnits(Internal(m_scratch.Sub("")), "L", 1, kMaxOutputPath + 1);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipWriteError);
    // Only the archive is listed, so the length was checked before the first folder was made.
    EXPECT_EQ(m_scratch.Listing(), std::vector<std::string>{"a.zip"});
}

// The limit counts what Windows counts, UTF-16 units (two for a character
// beyond the basic plane), not characters.
TEST_F(WalkerTest, TheOutputPathLimitCountsUtf16Units)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    const std::string emoji = "\xF0\x9F\x98\x80"; // 😀: one character, two units
    // Apart from its short start this path has about half as many characters as units, so a check
    // that counted characters would let it through.
    const std::string out = PathOfUnits(Internal(m_scratch.Sub("")), emoji, 2, kMaxOutputPath + 1);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipWriteError);
    EXPECT_EQ(m_scratch.Listing(), std::vector<std::string>{"a.zip"});
}

TEST_F(WalkerTest, DataDescriptorOfAStoredEntryWithAndWithoutSignature)
{
    for (const bool signature : {true, false}) {
        ZipItem item{"s.txt", "stored with descriptor"};
        // Bit 3 of the flags says that checksum and sizes come after the data, in a descriptor.
        // The signature before that descriptor is optional, so a reader must cope with both forms.
        item.flags = 8;
        item.descriptorSignature = signature;
        // A second entry puts another local header behind the descriptor, as in an ordinary
        // archive.
        const std::string archive = Archive({item, {"next", "n"}});
        TZipEntry entry;
        ASSERT_EQ(FirstEntry(archive.c_str(), entry), ZipOk);
        const std::string out = m_scratch.Sub("out");
        // Without the central directory's size the copy cannot know where the data ends.
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipReadError);
        // The walked entry brings the directory's sizes, which tell the copy where the stored data
        // ends.
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0, &entry), ZipOk);
        EXPECT_EQ(ReadFile(out), item.content);
        CloseEntries(entry);
    }
}

TEST_F(WalkerTest, DataDescriptorOfADeflatedFirstEntryWithAndWithoutSignature)
{
    for (const bool signature : {true, false}) {
        ZipItem item = DeflatedInStoredBlock("d.txt", "deflated with descriptor");
        item.flags = 8;
        item.descriptorSignature = signature;
        const std::string archive = Archive({item, {"next", "n"}});
        const std::string out = Internal(m_scratch.Sub("out"));
        // No walked entry is needed here: a deflate stream marks its own last block, so the
        // decoder finds the end of the data and with it the descriptor.
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk);
        EXPECT_EQ(ReadFile(m_scratch.Path() / "out"), item.content);
    }
}

TEST_F(WalkerTest, BadDeflateDataIsBadData)
{
    ZipItem item{"bad", "whatever"};
    item.method = 8;
    // The bits are read from the lowest up: 1 for the final block, then 11 for type 3.
    item.packed = Bytes(1, '\x07'); // final block of the reserved type 3
    EXPECT_EQ(ExtractEntry(m_folder, Archive({item}).c_str(), m_scratch.Sub("out").c_str(), 0, 0), ZipBadData);
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
}

TEST_F(WalkerTest, TheDescriptorChecksumIsChecked)
{
    ZipItem item{"s.txt", "stored with descriptor"};
    item.flags = 8;
    // Puts the recorded checksum off by one. The mismatch can only show after all the data has
    // been written, so the finished file has to be deleted again.
    item.crcDelta = 1;
    const std::string archive = Archive({item});
    TZipEntry entry;
    ASSERT_EQ(FirstEntry(archive.c_str(), entry), ZipOk);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0, &entry), ZipCrcError);
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
}

TEST_F(WalkerTest, OutputBeyondTheDeclaredSizeIsBadData)
{
    ZipItem item{"big", Bytes(100000, 'b')};
    // The data is 60000 bytes longer than declared. Extraction must stop there, and what was
    // already written must go.
    item.declaredUnpacked = 40000;
    const std::string archive = Archive({item});
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0), ZipBadData);
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
}

TEST_F(WalkerTest, BusyWhileAnExtractionRunsAndStaleAfter30SecondsWithoutDispatch)
{
    const std::string archive = Archive({{"a.txt", Bytes(70000, 'a')}});
    // An exception out of a report routine leaves the busy flag set, as a crashed extraction would.
    static std::string s_archive;
    s_archive = archive;
    static const ZipTarget* s_folder;
    s_folder = &m_folder;
    static int32_t s_nested;
    ReportLog log;
    log.onReport = [](int32_t, TZipReport*) {
        s_nested = ExtractEntry(*s_folder, s_archive.c_str(), "nested", 0, 0);
        throw 42;
    };
    SetReportRoutine(ReportLog::Routine);
    EXPECT_THROW(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0), int);
    // Taken out before the calls below, so that they report to no one and the throwing hook does
    // not run again.
    SetReportRoutine(nullptr);
    EXPECT_EQ(s_nested, ZipBusy) << "a nested call while the extraction runs";

    const std::string out = m_scratch.Sub("out2");
    // Exactly 30000 ms is still busy; the one millisecond added afterwards makes the flag stale.
    m_ui.now += 30000;
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipBusy);
    m_ui.now += 1;
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk) << "the flag is clear again";
}

// What a walk read of each entry, and what ExtractEntry made of it.
struct WalkedEntry {
    std::string name;
    int64_t unpacked;
    int64_t packed;
    int64_t offset;
    Bytes content; // extracted with the central entry
};

// Adds to the fixture a walk that extracts each entry as it goes, and a way to write archive bytes
// that a test has put together itself.
class Zip64Test : public WalkerTest {
protected:
    std::vector<WalkedEntry> Walk(const std::string& archive)
    {
        std::vector<WalkedEntry> walked;
        TZipEntry entry;
        for (int32_t result = FirstEntry(archive.c_str(), entry); result == ZipOk; result = NextEntry(entry)) {
            const std::string out = m_scratch.Sub("out");
            // Each entry starts without an output file, so none of them meets what the one before
            // it left.
            fs::remove(out);
            const int32_t code
                = ExtractEntry(m_folder, archive.c_str(), out.c_str(), entry.LocalHeaderOffset, 0, &entry);
            // A failed extraction is kept as text such as "code 5" in place of the content, so a
            // comparison that fails shows the code.
            walked.push_back({entry.Name, entry.UnpackedSize, entry.PackedSize, entry.LocalHeaderOffset,
                code == ZipOk ? ReadFile(out) : "code " + std::to_string(code)});
        }
        return walked;
    }
    std::string Write(const Bytes& bytes, const std::string& name = "a.zip")
    {
        WriteFile(m_scratch.Path() / name, bytes);
        return m_scratch.Sub(name);
    }
};

// Two entries, the second behind the first, so that its offset is not 0.
std::vector<ZipItem> TwoEntries(uint8_t zip64Fields, uint16_t flags = 0)
{
    ZipItem first{"a.txt", "first entry"};
    // 200 bytes in a stored deflate block take 205, the two sizes ExpectTwoEntries looks for. One
    // stored and one deflated entry cover both ways of finding the end of the data.
    ZipItem second = DeflatedInStoredBlock("b.txt", Bytes(200, 'b'));
    for (ZipItem* item : {&first, &second}) {
        item->zip64 = zip64Fields;
        item->flags = flags;
    }
    return {first, second};
}

void ExpectTwoEntries(const std::vector<WalkedEntry>& walked, int64_t shift, const std::string& what)
{
    // ASSERT leaves only this helper, which is enough to protect the indexing below; the calling
    // test goes on to its next case.
    ASSERT_EQ(walked.size(), 2u) << what;
    EXPECT_EQ(walked[0].name, "a.txt") << what;
    EXPECT_EQ(walked[0].unpacked, 11) << what;
    EXPECT_EQ(walked[0].packed, 11) << what;
    // Offsets are expected as positions in the file, so the first entry lies at the length of
    // whatever precedes the archive.
    EXPECT_EQ(walked[0].offset, shift) << what;
    EXPECT_EQ(walked[0].content, "first entry") << what;
    EXPECT_EQ(walked[1].name, "b.txt") << what;
    EXPECT_EQ(walked[1].unpacked, 200) << what;
    EXPECT_EQ(walked[1].packed, 205) << what;
    EXPECT_GT(walked[1].offset, shift) << what;
    EXPECT_EQ(walked[1].content, Bytes(200, 'b')) << what;
}

TEST_F(Zip64Test, EndRecordsAndExtraFieldsInEveryCombination)
{
    // A central ZIP64 field holds only the values whose 32-bit place is filled with the sentinel,
    // in the order unpacked, packed, offset. With the offset alone, its eight bytes therefore come
    // first, where the unpacked size would otherwise be.
    const struct {
        uint8_t fields; // in the central headers' ZIP64 fields (and both sizes in the local ones)
        bool zip64End;
        bool sentinels; // in the 32-bit end record
        uint16_t flags;
    } cases[] = {
        {kZip64All, true, true, 0}, // as zip -fz writes it
        {kZip64All, true, false, 0}, // the ZIP64 end record with the 32-bit one holding real values
        {0, true, true, 0}, // only the end records are ZIP64
        {kZip64Unpacked, false, false, 0}, // each field alone: the order of the values follows the sentinels
        {kZip64Packed, false, false, 0},
        {kZip64Offset, false, false, 0},
        {kZip64Unpacked | kZip64Offset, false, false, 0},
        {kZip64Packed | kZip64Offset, true, true, 0},
        {kZip64All, true, true, 8}, // data descriptors with 8-byte sizes
        {kZip64Unpacked | kZip64Packed, false, false, 8},
    };
    for (const auto& c : cases) {
        ZipLayout layout;
        layout.zip64End = c.zip64End;
        layout.endSentinels = c.sentinels;
        const std::string what = "fields " + std::to_string(c.fields) + (c.zip64End ? ", ZIP64 end" : "")
            + (c.sentinels ? ", sentinels" : "") + (c.flags ? ", descriptors" : "");
        ExpectTwoEntries(Walk(Write(BuildZip(TwoEntries(c.fields, c.flags), layout))), 0, what);
    }
}

TEST_F(Zip64Test, AStoredEntryWithItsSizesOnlyInTheLocalHeadersZip64FieldComesOut)
{
    // As Info-ZIP zip writes what it reads from a pipe, and Python's zipfile
    // with force_zip64: the central header holds the 32-bit sizes.
    ZipItem item{"piped", "from a pipe"};
    item.zip64 = kZip64Unpacked | kZip64Packed;
    const Bytes local = LocalHeader(item) + item.content;
    // A copy with the ZIP64 fields switched off, so the two headers of one entry differ in just
    // that respect.
    ZipItem central = item;
    central.zip64 = 0;
    const Bytes directory = CentralHeader(central, 0);
    const std::string archive
        = Write(local + directory + EndRecord(1, uint32_t(directory.size()), uint32_t(local.size())));
    // Without a walked entry, the sizes have to come from the local header's ZIP64 field.
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ReadFile(m_scratch.Path() / "out"), "from a pipe");
}

TEST_F(Zip64Test, TheZip64EndRecordWinsWhereTheLocatorLeadsToIt)
{
    // The 32-bit end record names an older directory just before the one the
    // ZIP64 end record names: reading from it would walk both.
    const ZipItem item{"new.txt", "n"};
    const ZipItem old{"old.txt", "n"};
    const Bytes local = LocalHeader(item) + item.content;
    const Bytes oldDirectory = CentralHeader(old, 0);
    const Bytes directory = CentralHeader(item, 0);
    // The locator needs the record's position in the file, which is the length of everything
    // written before it.
    const uint64_t zip64End = local.size() + oldDirectory.size() + directory.size();
    const Bytes archive = local + oldDirectory + directory
        + Zip64EndRecord(1, directory.size(), local.size() + oldDirectory.size()) + Zip64Locator(zip64End)
        + EndRecord(2, uint32_t(oldDirectory.size() + directory.size()), uint32_t(local.size()));
    EXPECT_EQ(Names(Write(archive)), std::vector<std::string>{"new.txt"});
}

TEST_F(Zip64Test, HostileRecordsAreRefusedOrPassedOverWithoutReadingOutsideTheFile)
{
    const std::vector<ZipItem> items = TwoEntries(kZip64All);
    ZipLayout layout;
    layout.zip64End = true;
    layout.endSentinels = true;
    const Bytes good = BuildZip(items, layout);
    // Counted back from the end: 22 bytes of end record without a comment, 20 of locator, and
    // before those the 56 of the ZIP64 end record.
    const size_t locator = good.size() - 22 - 20;
    const size_t zip64End = locator - 56;
    // The record is also looked for just before the locator: where the
    // locator is what lies, the record's signature goes too.
    const auto patched = [&](size_t at, uint64_t value, bool keepRecord = false) {
        // Works on a copy, so each case differs from the good archive in one place. The places
        // used are byte 8 of the locator, which holds the record's offset, and bytes 4, 40 and 48
        // of the record, which hold its own size, the directory's size and the directory's offset.
        Bytes bytes = good;
        Bytes field;
        Put64(field, value);
        bytes.replace(at, 8, field);
        if (at == locator + 8 && !keepRecord)
            bytes.replace(zip64End, 4, "JUNK");
        return bytes;
    };
    // Spoils both at once, so that neither can be used to correct the other. Two values of 2^62
    // add up to 2^63, one more than a signed 64-bit number holds, so a plain check of their sum
    // would overflow.
    const auto sizeAndOffset = [&](uint64_t size, uint64_t offset) {
        Bytes bytes = patched(zip64End + 40, size);
        Bytes field;
        Put64(field, offset);
        return bytes.replace(zip64End + 48, 8, field);
    };
    ZipLayout plain;
    plain.zip64End = true; // the 32-bit end record holds real values to fall back on
    const Bytes fallback = BuildZip(TwoEntries(0), plain);
    const size_t fallbackLocator = fallback.size() - 22 - 20;
    Bytes garbageAtLocator = fallback;
    // Without its signature the ZIP64 record is not recognised, neither through the locator nor by
    // its place before it.
    garbageAtLocator.replace(fallbackLocator - 56, 4, "JUNK");
    const struct {
        const char* what;
        Bytes archive;
        int32_t first; // FirstEntry's result
    } cases[] = {
        {"locator beyond the file", patched(locator + 8, uint64_t{1} << 40), ZipFileError},
        {"locator beyond the file, the record before it", patched(locator + 8, uint64_t{1} << 40, true), ZipOk},
        {"locator at the largest offset", patched(locator + 8, ~uint64_t{0}), ZipFileError},
        {"locator at a local header", patched(locator + 8, 0), ZipFileError},
        {"record size beyond the locator", patched(zip64End + 4, ~uint64_t{0}), ZipFileError},
        {"directory and its size beyond the file", sizeAndOffset(uint64_t{1} << 62, uint64_t{1} << 62), ZipFileError},
        {"directory and its size at the largest values", sizeAndOffset(~uint64_t{0}, ~uint64_t{0}), ZipFileError},
        // One of the two right is enough to find the directory.
        {"directory beyond the file, found by its size", patched(zip64End + 48, uint64_t{1} << 62), ZipOk},
        {"directory size beyond the file", patched(zip64End + 40, ~uint64_t{0}), ZipOk},
        {"no valid record: the 32-bit one serves", garbageAtLocator, ZipOk},
    };
    for (const auto& c : cases) {
        TZipEntry entry;
        EXPECT_EQ(FirstEntry(Write(c.archive).c_str(), entry), c.first) << c.what;
        // The directory buffer must be held exactly when the walk has started; a refused archive
        // may not leave one behind.
        EXPECT_EQ(entry.DirBuffer != nullptr, c.first == ZipOk) << c.what;
        CloseEntries(entry);
    }
}

TEST_F(Zip64Test, HostileEntrySizesAndOffsetsFailTheirEntryBeforeAnythingIsMade)
{
    const struct {
        const char* what;
        int64_t packed; // declared in both headers' ZIP64 fields
        int64_t offset; // the central header's ZIP64 offset, -1: the real one
        int32_t code;
    } cases[] = {
        {"stored data beyond the file", int64_t{1} << 40, -1, ZipReadError},
        {"the largest size", INT64_MAX, -1, ZipReadError},
        {"local header beyond the file", -1, int64_t{1} << 40, ZipBadData},
        {"local header at the largest offset", -1, INT64_MAX, ZipBadData},
    };
    for (const auto& c : cases) {
        ZipItem item{"e", "entry"};
        item.zip64 = kZip64All;
        item.declaredPacked = c.packed;
        Bytes archive = BuildZip({item});
        if (c.offset >= 0) {
            Bytes field;
            Put64(field, static_cast<uint64_t>(c.offset));
            // The file ends with the 22-byte end record, and just before it comes the end of the
            // central header's extra field, whose last eight bytes are the offset.
            archive.replace(archive.size() - 22 - 8, 8, field); // the last value of the central ZIP64 field
        }
        const std::string path = Write(archive);
        TZipEntry entry;
        // The walk itself accepts these values; the damage has to be caught when the entry is
        // extracted.
        ASSERT_EQ(FirstEntry(path.c_str(), entry), ZipOk) << c.what;
        EXPECT_EQ(
            ExtractEntry(m_folder, path.c_str(), m_scratch.Sub("out").c_str(), entry.LocalHeaderOffset, 0, &entry),
            c.code)
            << c.what;
        EXPECT_FALSE(fs::exists(m_scratch.Path() / "out")) << c.what;
        CloseEntries(entry);
    }
}

TEST_F(Zip64Test, SizesThatAddUpBeyond63BitsGiveTheLargestTotal)
{
    std::vector<ZipItem> items(5, ZipItem{"e", "entry"});
    for (ZipItem& item : items) {
        item.zip64 = kZip64Unpacked | kZip64Packed;
        // Five times 2^61 is more than 2^63 - 1, and four would already be one too many, so both
        // totals must stop at the largest value instead of turning negative.
        item.declaredUnpacked = int64_t{1} << 61;
        item.declaredPacked = int64_t{1} << 61;
    }
    int64_t packed = 0;
    EXPECT_EQ(ArchiveSizes(Write(BuildZip(items)).c_str(), packed), INT64_MAX);
    EXPECT_EQ(packed, INT64_MAX);
}

TEST_F(Zip64Test, MoreThan65535EntriesAreAllWalked)
{
    std::vector<ZipItem> items;
    // A walk that trusted a 16-bit count would stop early: 70000 wraps round to 4464, and the
    // sentinel itself reads as 65535. The last name shows that the end was really reached.
    for (int i = 0; i < 70000; ++i)
        items.emplace_back("e" + std::to_string(i), Bytes(1, char('a' + i % 26)));
    ZipLayout layout; // as Info-ZIP writes it: the 32-bit entry counts hold FFFF
    layout.zip64End = true;
    layout.endSentinels = true;
    const std::string archive = Write(BuildZip(items, layout));
    const std::vector<std::string> names = Names(archive);
    ASSERT_EQ(names.size(), 70000u);
    EXPECT_EQ(names.back(), "e69999");
}

// Bytes before an archive: a stub, a spanning marker, a file it was
// appended to. The offsets count from the archive's start, or from the
// file's start after zip -A; either way the entries come out.
TEST_F(Zip64Test, AnArchiveBehindOtherBytesIsFoundByItsEndRecord)
{
    const Bytes prefixes[] = {Bytes("PK\x07\x08", 4), "PK00", "MZ" + Bytes(5000, 's'), Bytes(70000, '\0')};
    for (const Bytes& prefix : prefixes) {
        // Offsets may or may not include the prefix. The walk must return the same file positions
        // in both cases, which is why the expected shift below is the prefix length whatever
        // counted says.
        for (const bool counted : {false, true}) {
            for (const bool zip64 : {false, true}) {
                ZipLayout layout;
                layout.prefix = prefix;
                layout.offsetsCountPrefix = counted;
                layout.zip64End = zip64;
                layout.endSentinels = zip64;
                const std::string what = prefix.substr(0, 4) + " of " + std::to_string(prefix.size())
                    + (counted ? ", offsets count it" : "") + (zip64 ? ", ZIP64" : "");
                const std::string archive = Write(BuildZip(TwoEntries(zip64 ? kZip64All : 0), layout));
                EXPECT_TRUE(IsArchiveFile(archive.c_str())) << what;
                ExpectTwoEntries(Walk(archive), int64_t(prefix.size()), what);
            }
        }
    }
}

TEST_F(Zip64Test, AFileWhoseEndRecordLeadsToNoDirectoryIsNoArchive)
{
    Bytes noEntries("PK\x05\x06", 4); // as in a program or document, with nothing before it to lead to
    // Zeros throughout, so the record announces no entries and a directory of no size at offset 0.
    noEntries += Bytes(18, '\0');
    ZipLayout stub;
    stub.prefix = "MZ stub";
    // A readable archive behind a stub, used under two names that are refused, so the fallback to
    // the end record does not get round the name check.
    const Bytes stubbed = BuildZip(TwoEntries(0), stub);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"program.zip", "MZ" + Bytes(1000, 'p') + noEntries},
        {"empty.zip", BuildZip({})},
        {"trailing.zip", "MZ" + Bytes(1000, 'p')},
        {"stub.exe.zip", stubbed}, // the name rule stays
        {"stubnodot", stubbed},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(IsArchiveFile(Write(c.bytes, c.name).c_str())) << c.name;
}

// The end of an extent is exclusive: after Add(10, 20), byte 20 is free and byte 19 is not, so
// 20..30 fits exactly between the two while 19..21 does not. The rows also try a range inside one
// extent, one equal to it and one that spans both, which a check of the end points alone would
// miss.
TEST(ArchiveExtents, AnExtentIsFreeWhenItSharesNoByteWithTheOthers)
{
    ArchiveExtents extents;
    extents.Add(10, 20);
    extents.Add(30, 40);
    const struct {
        int64_t start;
        int64_t end;
        bool free;
    } cases[] = {
        {0, 10, true},
        {20, 30, true},
        {40, 41, true},
        {29, 30, true},
        {0, 11, false},
        {19, 21, false},
        {15, 16, false},
        {10, 20, false},
        {25, 35, false},
        {39, 50, false},
        {5, 50, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extents.IsFree(c.start, c.end), c.free) << c.start << ".." << c.end;
}

} // namespace
