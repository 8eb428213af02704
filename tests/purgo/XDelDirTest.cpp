// The folder removal under Wine, on real files of the test prefix: what goes,
// what stays, and each box in its order. Links are Unix symbolic links, which
// programs see as entries with the reparse-point attribute.
#include "xDelDir.h"

#include "Handles.h"
#include "PurgoTestSupport.h"

#include <gtest/gtest.h>

namespace {

class XDelDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_base = Narrow(temp) + "ozvik-xdeldir";
        RemoveTestTree(m_base);
        MakeFolder(m_base);
        m_root = m_base + "\\Ozvik";
        m_outside = m_base + "\\Outside";
        MakeFolder(m_root);
        MakeFolder(m_outside);
        MakeFile(m_outside + "\\keep.txt", "outside", FILE_ATTRIBUTE_READONLY);
    }

    void TearDown() override { RemoveTestTree(m_base); }

    // The outside folder as it was made, read-only bit included.
    void ExpectOutsideUntouched() const
    {
        EXPECT_EQ(Attributes(m_outside), DWORD{FILE_ATTRIBUTE_DIRECTORY});
        EXPECT_EQ(Attributes(m_outside + "\\keep.txt") & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    }

    RecordingDialogs m_dialogs;
    std::string m_base, m_root, m_outside;
};

TEST_F(XDelDirTest, AMissingFolderIsReportedInKoreanAndCountsAsRemoved)
{
    const std::string missing = m_base + "\\Missing";
    EXPECT_TRUE(DeleteDirectory(missing));
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, missing + " 디렉토리가 없습니다.");
    EXPECT_EQ(m_dialogs.boxes[0].type, unsigned{MB_OK | MB_ICONINFORMATION});
    // A file of that name is no folder either.
    MakeFile(missing);
    EXPECT_TRUE(DeleteDirectory(missing));
    EXPECT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_TRUE(Exists(missing));
}

TEST_F(XDelDirTest, EveryKindOfEntryGoesWithoutABox)
{
    // Read-only, hidden and system files; sub-folders with the hidden and the
    // archive attribute; an empty folder.
    const struct {
        const char* path;
        DWORD attributes;
    } files[] = {
        {"\\readonly.txt", FILE_ATTRIBUTE_READONLY},
        {"\\hidden.txt", FILE_ATTRIBUTE_HIDDEN},
        {"\\system.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
        {"\\Sub\\Deeper\\deep.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"\\HiddenSub\\inside.txt", 0},
    };
    MakeFolder(m_root + "\\Sub");
    MakeFolder(m_root + "\\Sub\\Deeper");
    MakeFolder(m_root + "\\Sub\\Empty");
    MakeFolder(m_root + "\\HiddenSub");
    for (const auto& file : files)
        MakeFile(m_root + file.path, "content", file.attributes);
    SetFileAttributesW(Widen(m_root + "\\HiddenSub").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    EXPECT_TRUE(DeleteDirectory(m_root));
    EXPECT_TRUE(m_dialogs.boxes.empty()) << m_dialogs.boxes[0].text;
    EXPECT_FALSE(Exists(m_root));
    ExpectOutsideUntouched();
}

TEST_F(XDelDirTest, NamesThatThePathParserRewritesNeverReachAbove)
{
    // Names a plain path would turn into another one ("..." into the folder
    // itself, a trailing dot or blank dropped) exist on disk when made through
    // "\\?\" paths. Under Wine the final path of such an entry drops them
    // too, so it cannot be told from a link: it is reported and left, and the
    // folders above stay whole.
    const char* names[] = {"...", "dotted.", "blank "};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RemoveTestTree(m_root);
        MakeFolder(m_root);
        MakeFile(m_base + "\\sibling.txt");
        const std::string literal = "\\\\?\\" + m_root + "\\" + name;
        ASSERT_TRUE(CreateDirectoryW(Widen(literal).c_str(), nullptr));
        MakeFile(literal + "\\inside.txt");
        m_dialogs.boxes.clear();

        EXPECT_FALSE(DeleteDirectory(m_root));
        EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Cannot delete directory : " + m_root + "\\" + name});
        EXPECT_TRUE(Exists(literal + "\\inside.txt"));
        EXPECT_TRUE(Exists(m_base + "\\sibling.txt"));
        ExpectOutsideUntouched();
    }
}

TEST_F(XDelDirTest, AFileInUseStopsTheWalkAndEachEnclosingFolderReportsIt)
{
    MakeFolder(m_root + "\\A");
    MakeFolder(m_root + "\\A\\B");
    const std::string locked = m_root + "\\A\\B\\locked.txt";
    MakeFile(locked);
    // Open without sharing deletion, as a running program holds its file.
    const KernelHandle holder(CreateFileW(
        Widen(locked).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);

    EXPECT_FALSE(DeleteDirectory(m_root));
    const std::vector<std::string> expected = {
        "Cannot delete file : " + locked,
        "Cannot delete directory : " + m_root + "\\A\\B",
        "Cannot delete directory : " + m_root + "\\A",
    };
    EXPECT_EQ(m_dialogs.Texts(), expected);
    for (const auto& box : m_dialogs.boxes)
        EXPECT_EQ(box.type, unsigned{MB_OK | MB_ICONERROR});
    EXPECT_TRUE(Exists(locked));
}

TEST_F(XDelDirTest, AFolderThatStaysAfterItsContentsIsReported)
{
    MakeFile(m_root + "\\gone.txt");
    // Another program has the folder itself open, without sharing deletion.
    const KernelHandle holder(CreateFileW(Widen(m_root).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(holder);

    EXPECT_FALSE(DeleteDirectory(m_root));
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Can not delete directory"});
    EXPECT_FALSE(Exists(m_root + "\\gone.txt"));
    EXPECT_TRUE(Exists(m_root));
}

TEST_F(XDelDirTest, ALinkIsNeverFollowedAndWhatItPointsToStays)
{
    // Under Wine a Unix link cannot be removed as a link (every call that
    // removes reaches its target): it is reported as what it shows as, a
    // sub-folder or a file, on each level up, and left as it is.
    const struct {
        const char* link;
        const char* target;
        std::vector<std::string> boxes;
    } cases[] = {
        {"\\Sub\\FolderLink", "", {"Cannot delete directory : \\Sub\\FolderLink", "Cannot delete directory : \\Sub"}},
        {"\\Sub\\FileLink.txt", "\\keep.txt",
            {"Cannot delete file : \\Sub\\FileLink.txt", "Cannot delete directory : \\Sub"}},
        {"\\FolderLink", "", {"Cannot delete directory : \\FolderLink"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.link);
        RemoveTestTree(m_root);
        MakeFolder(m_root);
        MakeFolder(m_root + "\\Sub");
        MakeFile(m_root + "\\Sub\\plain.txt");
        const std::string link = m_root + test.link;
        ASSERT_TRUE(MakeUnixLink(link, m_outside + test.target));
        m_dialogs.boxes.clear();

        EXPECT_FALSE(DeleteDirectory(m_root));
        std::vector<std::string> expected;
        for (const std::string& box : test.boxes)
            expected.push_back(box.substr(0, box.find(':') + 2) + m_root + box.substr(box.find(':') + 2));
        EXPECT_EQ(m_dialogs.Texts(), expected);
        EXPECT_TRUE(Exists(link));
        ExpectOutsideUntouched();
    }
}

TEST_F(XDelDirTest, AFolderThatIsItselfALinkGoesAsALink)
{
    const std::string link = m_base + "\\Link";
    ASSERT_TRUE(MakeUnixLink(link, m_outside));
    EXPECT_FALSE(DeleteDirectory(link));
    EXPECT_EQ(m_dialogs.Texts(), std::vector<std::string>{"Can not delete directory"});
    EXPECT_TRUE(Exists(link));
    ExpectOutsideUntouched();
}

TEST_F(XDelDirTest, OneEntryOfAFolder)
{
    MakeFile(m_root + "\\file.txt", "x", FILE_ATTRIBUTE_READONLY);
    MakeFolder(m_root + "\\Sub");
    MakeFile(m_root + "\\Sub\\inner.txt");
    const struct {
        const char* name;
        DWORD attributes;
        bool goes;
    } entries[] = {
        {".", FILE_ATTRIBUTE_DIRECTORY, false},
        {"..", FILE_ATTRIBUTE_DIRECTORY, false},
        {"file.txt", FILE_ATTRIBUTE_READONLY, true},
        {"Sub", FILE_ATTRIBUTE_DIRECTORY, true},
    };
    for (const auto& entry : entries) {
        EXPECT_TRUE(DeleteDirectoryEntry(m_root, {entry.name, entry.attributes})) << entry.name;
        EXPECT_NE(Exists(m_root + "\\" + entry.name), entry.goes) << entry.name;
    }
    EXPECT_TRUE(m_dialogs.boxes.empty());
    EXPECT_TRUE(Exists(m_root));
}

} // namespace
