// The archive walker: recognising archives, finding the end record, reading
// directory entries, and ExtractEntry on single entries.
#include "UnzipTestSupport.h"
#include "ZipWalker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

class WalkerTest : public ::testing::Test {
protected:
    std::string Archive(const std::vector<ZipItem>& items, const Bytes& comment = {})
    {
        WriteFile(m_scratch.Path() / "a.zip", BuildZip(items, comment));
        return m_scratch.Sub("a.zip");
    }
    std::vector<std::string> Names(const std::string& archive)
    {
        std::vector<std::string> names;
        TZipEntry entry;
        for (int32_t result = FirstEntry(archive.c_str(), entry); result == ZipOk; result = NextEntry(entry))
            names.push_back(entry.Name);
        EXPECT_FALSE(entry.DirBuffer);
        return names;
    }

    ScratchDir m_scratch;
    const ZipTarget m_folder{m_scratch.Sub("").c_str()};
    FakeUi m_ui;
};

TEST_F(WalkerTest, IsArchiveFileLooksAtTheFirstLocalHeaderOnly)
{
    const std::string archive = Archive({{"a.txt", "hello"}});
    EXPECT_TRUE(IsArchiveFile(archive.c_str()));
    fs::copy_file(archive, m_scratch.Path() / "setup.exe.zip");
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("setup.exe.zip").c_str()));
    fs::copy_file(archive, m_scratch.Path() / "nodot");
    EXPECT_FALSE(IsArchiveFile(m_scratch.Sub("nodot").c_str()));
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
    ZipItem item{"f.bin", Bytes(300, 'x')};
    item.attributes = 0x21;
    item.dosTime = 0x12345678;
    ZipItem unix{"u.bin", "u"};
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
    EXPECT_EQ(NextEntry(entry), ZipNoMoreEntries);
    CloseEntries(entry);
}

TEST_F(WalkerTest, FindsTheEndRecordBehindALongComment)
{
    EXPECT_EQ(Names(Archive({{"a.txt", "x"}}, Bytes(5000, 'c'))), std::vector<std::string>{"a.txt"});
}

TEST_F(WalkerTest, AnEndSignatureInTheCommentThatFitsTheFileIsTakenAsTheEndRecord)
{
    // The fake record ends the file with an empty comment, as a real one
    // would; its directory at offset 0 is a local header: no entries.
    Bytes fake("PK\x05\x06", 4);
    fake += Bytes(18, '\0');
    TZipEntry entry;
    EXPECT_EQ(FirstEntry(Archive({{"a.txt", "x"}}, "note " + fake).c_str(), entry), ZipNoMoreEntries);
    EXPECT_FALSE(entry.DirBuffer);
}

TEST_F(WalkerTest, EndSignaturesInTheCommentThatDoNotFitTheFileArePassedOver)
{
    const Bytes signature("PK\x05\x06", 4);
    const Bytes fields(18, '\0');
    const Bytes comments[] = {
        "see " + signature + " here",
        "quoted: " + signature + fields + "and more", // a whole record, its comment not reaching the end
        signature + Bytes(5000, 'c'), // the real record in the window before
        Bytes(5000, 'c') + signature + fields + "tail", // with 5000 bytes more before it
        signature + Bytes(65000, 'c'), // as far back as a comment can reach
    };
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
    TZipEntry entry;
    WriteFile(m_scratch.Path() / "short.zip", "PK\x03\x04 tiny");
    EXPECT_EQ(FirstEntry(m_scratch.Sub("short.zip").c_str(), entry), ZipFileError);
    WriteFile(m_scratch.Path() / "noend.zip", "PK\x03\x04" + Bytes(9000, 'n'));
    EXPECT_EQ(FirstEntry(m_scratch.Sub("noend.zip").c_str(), entry), ZipFileError);
    WriteFile(m_scratch.Path() / "empty.zip", "");
    EXPECT_EQ(FirstEntry(m_scratch.Sub("empty.zip").c_str(), entry), ZipFileError);
    EXPECT_EQ(FirstEntry(m_scratch.Sub("missing.zip").c_str(), entry), ZipFileError);
    WriteFile(m_scratch.Path() / "early.zip", BuildZip({}));
    EXPECT_EQ(FirstEntry(m_scratch.Sub("early.zip").c_str(), entry), ZipNoDirectory);
    EXPECT_FALSE(entry.DirBuffer);
}

TEST_F(WalkerTest, ALongNameIsCutTo259Characters)
{
    const std::string name(300, 'n');
    const std::vector<std::string> names = Names(Archive({{name, "x"}}));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name.substr(0, 259));
}

TEST_F(WalkerTest, RefusedMethodsAndEncryptionLeaveAnExistingFileAlone)
{
    ZipItem method14{"a", "data"};
    method14.method = 14;
    method14.packed = "????";
    ZipItem method12 = method14;
    method12.method = 12;
    ZipItem encrypted{"a", "data"};
    encrypted.flags = 1;
    const struct {
        ZipItem item;
        int32_t code;
    } cases[] = {{method14, ZipUnsupported}, {method12, ZipUnsupported}, {encrypted, ZipEncrypted}};
    for (const auto& c : cases) {
        const std::string archive = Archive({c.item});
        WriteFile(m_scratch.Path() / "out", "keep");
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), m_scratch.Sub("out").c_str(), 0, 0), c.code);
        EXPECT_EQ(ReadFile(m_scratch.Path() / "out"), "keep");
    }
}

TEST_F(WalkerTest, LocalHeaderFailures)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    const std::string out = m_scratch.Sub("out");
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 1, 0), ZipBadData);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 100000, 0), ZipBadData);
    EXPECT_EQ(ExtractEntry(m_folder, m_scratch.Sub("missing.zip").c_str(), out.c_str(), 0, 0), ZipOpenFailed);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(WalkerTest, CreatesMissingFoldersAndSetsTheTimeStamp)
{
    ZipItem item{"a.txt", "content"};
    item.dosTime = (uint32_t{2001 - 1980} << 25 | 2u << 21 | 3u << 16) | (4u << 11 | 5u << 5 | 3u);
    const std::string archive = Archive({item});
    const fs::path out = m_scratch.Path() / "x" / "y" / "a.txt";
    ASSERT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(out.string()).c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ReadFile(out), "content");
    // 2001-02-03 04:05:06 local time; the file clock's epoch differs by platform, so compare with a known stamp.
    WriteFile(m_scratch.Path() / "ref", "");
    std::tm local{};
    local.tm_year = 101;
    local.tm_mon = 1;
    local.tm_mday = 3;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    local.tm_isdst = -1;
    const auto seconds = std::chrono::seconds(std::mktime(&local));
    const auto now = std::chrono::system_clock::now();
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) - seconds;
    const auto fileAge
        = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - fs::last_write_time(out));
    EXPECT_LE(std::abs((age - fileAge).count()), 2);
}

TEST_F(WalkerTest, ADirectoryEntryCreatesItsFoldersAndSucceedsEvenWhenItCannot)
{
    const std::string archive = Archive({{"d/", ""}});
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(m_scratch.Sub("p") + "/q/").c_str(), 0, 0), ZipOk);
    EXPECT_TRUE(fs::is_directory(m_scratch.Path() / "p" / "q"));
    WriteFile(m_scratch.Path() / "file", "");
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(m_scratch.Sub("file") + "/q/").c_str(), 0, 0), ZipOk);
}

TEST_F(WalkerTest, AnOutputPathBeyondTheLimitIsRefusedNotCut)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    std::string out = m_scratch.Sub("");
    out += std::string(kMaxOutputPath + 1 - out.size(), 'L');
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipWriteError);
    EXPECT_EQ(m_scratch.Listing(), std::vector<std::string>{"a.zip"});
}

// The limit counts what Windows counts, UTF-16 units (two for a character
// beyond the basic plane), not UTF-8 bytes.
TEST_F(WalkerTest, TheOutputPathLimitCountsUtf16Units)
{
    const std::string archive = Archive({{"a.txt", "x"}});
    const std::string japanese = "\xE6\x97\xA5"; // 日: three bytes, one unit
    const std::string emoji = "\xF0\x9F\x98\x80"; // 😀: four bytes, two units
    const std::string base = m_scratch.Sub("");
    std::string folders;
    size_t units = base.size();
    for (; kMaxOutputPath - units > 53; units += 51) { // folders of 50 characters, 150 bytes
        for (int i = 0; i < 50; ++i)
            folders += japanese;
        folders += '/';
    }
    std::string name;
    for (size_t i = units + 2; i < kMaxOutputPath; ++i)
        name += japanese;
    const std::string longest = folders + name + emoji;
    EXPECT_EQ(
        ExtractEntry(m_folder, archive.c_str(), Internal(base + japanese + longest).c_str(), 0, 0), ZipWriteError);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), Internal(base + longest).c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ReadFile(m_scratch.Path() / fs::u8path(longest)), "x");
}

TEST_F(WalkerTest, DataDescriptorOfAStoredEntryWithAndWithoutSignature)
{
    for (const bool signature : {true, false}) {
        ZipItem item{"s.txt", "stored with descriptor"};
        item.flags = 8;
        item.descriptorSignature = signature;
        const std::string archive = Archive({item, {"next", "n"}});
        TZipEntry entry;
        ASSERT_EQ(FirstEntry(archive.c_str(), entry), ZipOk);
        const std::string out = m_scratch.Sub("out");
        // Without the central directory's size the copy cannot know where the data ends.
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipReadError);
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
        EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk);
        EXPECT_EQ(ReadFile(m_scratch.Path() / "out"), item.content);
    }
}

TEST_F(WalkerTest, BadDeflateDataIsBadData)
{
    ZipItem item{"bad", "whatever"};
    item.method = 8;
    item.packed = Bytes(1, '\x07'); // final block of the reserved type 3
    EXPECT_EQ(ExtractEntry(m_folder, Archive({item}).c_str(), m_scratch.Sub("out").c_str(), 0, 0), ZipBadData);
    EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
}

TEST_F(WalkerTest, TheDescriptorChecksumIsChecked)
{
    ZipItem item{"s.txt", "stored with descriptor"};
    item.flags = 8;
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
    SetReportRoutine(nullptr);
    EXPECT_EQ(s_nested, ZipBusy) << "a nested call while the extraction runs";

    const std::string out = m_scratch.Sub("out2");
    m_ui.now += 30000;
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipBusy);
    m_ui.now += 1;
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk);
    EXPECT_EQ(ExtractEntry(m_folder, archive.c_str(), out.c_str(), 0, 0), ZipOk) << "the flag is clear again";
}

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
