// The shortcuts on the test run's own Wine prefix: written through the shell's
// link object, read back through it, replaced by a second installation and
// deleted without touching the user's own files.
#include "ozshlobj.h"

#include "Com.h"
#include "ReadShellLink.h"
#include "Text.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace {

class ShortcutsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_programs.empty());
        ASSERT_FALSE(m_desktop.empty());
        DeleteShortcuts(nullptr);
    }
    void TearDown() override { DeleteShortcuts(nullptr); }

    ComApartment m_apartment;
    const std::string m_programs = SpecialFolder(CSIDL_PROGRAMS);
    const std::string m_desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string m_group = m_programs + "\\Ozvik";
};

TEST_F(ShortcutsTest, CreatesTheThreeShortcutsToTheLayoutsProgramsAndReplacesThemOnASecondRun)
{
    // Program Files under another name: the targets follow the installation.
    const InstallLayout layout
        = InstallLayout::ForInstaller({"C:\\Programme", "C:\\Programme\\Gemeinsame Dateien", "", false});
    const struct {
        std::string file, target, description;
    } expected[] = {
        {m_group + "\\Ozvik.lnk", "C:\\Programme\\Ozvik\\Ozvik.exe", "Ozvik"},
        {m_group + "\\Uninstall Ozvik.lnk", "C:\\Programme\\Gemeinsame Dateien\\Dorvex\\purgo.exe", "Uninstall Ozvik"},
        {m_desktop + "\\Ozvik.lnk", "C:\\Programme\\Ozvik\\Ozvik.exe", "Ozvik"},
    };
    for (int run = 1; run <= 2; ++run) {
        CreateShortcuts(nullptr, layout);
        for (const auto& e : expected) {
            const LinkFields fields = ReadShellLink(e.file);
            EXPECT_EQ(fields.target, e.target) << e.file << " run " << run;
            EXPECT_EQ(fields.description, e.description) << e.file;
            EXPECT_EQ(fields.arguments, "") << e.file;
            // The link format holds only normal, maximised and minimised windows;
            // SW_SHOWDEFAULT is stored and read back as a normal one.
            EXPECT_EQ(fields.showCommand, SW_SHOWNORMAL) << e.file;
        }
        // The second run must replace, not fail on, the existing files: change one first.
        CreateLink("C:\\elsewhere.exe", "", expected[0].file, "stale");
    }
    CreateShortcuts(nullptr, layout);
    EXPECT_EQ(ReadShellLink(expected[0].file).target, expected[0].target);
}

TEST_F(ShortcutsTest, DeletingLeavesTheUsersOwnFilesAndTheirGroupFolder)
{
    CreateShortcuts(nullptr, InstalledLayout());
    const std::string ownFile = m_group + "\\notes.txt";
    WriteAll(ownFile, "mine");
    DeleteShortcuts(nullptr);
    EXPECT_FALSE(Exists(m_group + "\\Ozvik.lnk"));
    EXPECT_FALSE(Exists(m_group + "\\Uninstall Ozvik.lnk"));
    EXPECT_FALSE(Exists(m_desktop + "\\Ozvik.lnk"));
    EXPECT_TRUE(Exists(ownFile));
    DeleteFileW(Widen(ownFile).c_str());

    DeleteShortcuts(nullptr); // nothing left to delete but the empty folder
    EXPECT_FALSE(Exists(m_group));
    DeleteShortcuts(nullptr); // and nothing at all: passes silently
    EXPECT_FALSE(Exists(m_group));
}

TEST_F(ShortcutsTest, CreateLinkWritesAnyTextAndReportsAFailedSave)
{
    // The link file's name, the arguments and the description outside the
    // ANSI code page. (Wine keeps a target's path in the code page only.)
    const std::string linkFile = m_desktop + "\\바로 가기 Ozvik.lnk";
    EXPECT_EQ(CreateLink("C:\\Scan\\Ozvik.exe", "\"D:\\검사 폴더\"", linkFile, "검사 Ozvik"), S_OK);
    const LinkFields fields = ReadShellLink(linkFile);
    EXPECT_EQ(fields.target, "C:\\Scan\\Ozvik.exe");
    EXPECT_EQ(fields.arguments, "\"D:\\검사 폴더\"");
    EXPECT_EQ(fields.description, "검사 Ozvik");
    DeleteFileW(Widen(linkFile).c_str());

    EXPECT_TRUE(FAILED(
        CreateLink("C:\\Program Files\\Ozvik\\Ozvik.exe", "", m_desktop + "\\no such folder\\Ozvik.lnk", "Ozvik")));
}

} // namespace
