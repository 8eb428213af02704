// The install layout's rules as a table: what the system says (its Program
// Files and Common Files folders as the 32-bit programs see them, the
// installer's record, 64-bit Windows or not) and where the installer puts
// Ozvik and the other programs then find it.
#include "InstallLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the paths that InstallLayout derives from a SystemFolders value filled in by hand, so
// neither the registry nor the disk of the test machine plays a part. Each row goes through
// ForInstaller, which follows the system's folders, and through Installed, which prefers the
// installer's record for the program folder. The shared folder comes from Common Files in both.
// Further tests cover the shell extensions for each kind of Windows and the reading of the record
// by itself.
constexpr char kProgramFiles[] = "C:\\Program Files";
constexpr char kCommonFiles[] = "C:\\Program Files\\Common Files";
// The rows for 64-bit Windows use this pair, because these are the folders such a system gives to
// 32-bit programs.
constexpr char kProgramFiles32[] = "C:\\Program Files (x86)";
constexpr char kCommonFiles32[] = "C:\\Program Files (x86)\\Common Files";

// One row holds the input, then the two folders the installer should choose, then the two that the
// other programs should find. The pairs are separate because they may differ for the same input.
struct LayoutCase {
    const char* what;
    SystemFolders system;
    const char* installerProgram; // where the installer puts the program ("": it refuses)
    const char* installerShared;
    const char* program; // where the other programs find it
    const char* shared;
};

// Writes each extension as one line of text, so a single comparison of lists covers number, order,
// path, registry view and removal together.
std::vector<std::string> ExtensionRows(const InstallLayout& layout)
{
    std::vector<std::string> rows;
    for (const ShellExtensionFile& extension : layout.ShellExtensions()) {
        rows.push_back(layout.InShared(extension)
            + (extension.view == RegistryView::Wide64 ? " 64-bit view" : " own view")
            + (extension.removedWithInstallation ? ", removed" : ", kept"));
    }
    return rows;
}

} // namespace

TEST(InstallLayout, FoldersWhereTheInstallerPutsThemAndTheOtherProgramsFindThem)
{
    // The renamed folder shows the split: with E:\Apps and a record in C:\Program Files\Ozvik, the
    // installer picks E:\Apps\Ozvik while the others stay with C:\Program Files\Ozvik. Both use
    // E:\Apps\Common\Dorvex, as the record says nothing about the shared folder. When the system
    // names no folders, the installer gets empty paths, but the others fall back to the usual ones
    // on C:. A recorded folder keeps its spelling, short names included.
    const LayoutCase cases[] = {
        {"32-bit Windows, recorded", {kProgramFiles, kCommonFiles, "C:\\Program Files\\Ozvik\\Ozvik.exe", false},
            "C:\\Program Files\\Ozvik", "C:\\Program Files\\Common Files\\Dorvex", "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
        {"32-bit Windows, no record yet", {kProgramFiles, kCommonFiles, "", false}, "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex", "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
        {"a system that names no folders", {"", "", "", false}, "", "", "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
        {"64-bit Windows seen from a 32-bit program, recorded",
            {kProgramFiles32, kCommonFiles32, "C:\\Program Files (x86)\\Ozvik\\Ozvik.exe", true},
            "C:\\Program Files (x86)\\Ozvik", "C:\\Program Files (x86)\\Common Files\\Dorvex",
            "C:\\Program Files (x86)\\Ozvik", "C:\\Program Files (x86)\\Common Files\\Dorvex"},
        {"64-bit Windows, the record gone (the settings removed)", {kProgramFiles32, kCommonFiles32, "", true},
            "C:\\Program Files (x86)\\Ozvik", "C:\\Program Files (x86)\\Common Files\\Dorvex",
            "C:\\Program Files (x86)\\Ozvik", "C:\\Program Files (x86)\\Common Files\\Dorvex"},
        {"system on another drive",
            {"D:\\Program Files", "D:\\Program Files\\Common Files", "D:\\Program Files\\Ozvik\\Ozvik.exe", false},
            "D:\\Program Files\\Ozvik", "D:\\Program Files\\Common Files\\Dorvex", "D:\\Program Files\\Ozvik",
            "D:\\Program Files\\Common Files\\Dorvex"},
        {"Program Files under another name",
            {"C:\\Programme", "C:\\Programme\\Gemeinsame Dateien", "C:\\Programme\\Ozvik\\Ozvik.exe", false},
            "C:\\Programme\\Ozvik", "C:\\Programme\\Gemeinsame Dateien\\Dorvex", "C:\\Programme\\Ozvik",
            "C:\\Programme\\Gemeinsame Dateien\\Dorvex"},
        {"Program Files renamed after the installation: the record wins",
            {"E:\\Apps", "E:\\Apps\\Common", "C:\\Program Files\\Ozvik\\Ozvik.exe", false}, "E:\\Apps\\Ozvik",
            "E:\\Apps\\Common\\Dorvex", "C:\\Program Files\\Ozvik", "E:\\Apps\\Common\\Dorvex"},
        {"a record in other letter case", {kProgramFiles, kCommonFiles, "c:\\progra~1\\ozvik\\OZVIK.EXE", false},
            "C:\\Program Files\\Ozvik", "C:\\Program Files\\Common Files\\Dorvex", "c:\\progra~1\\ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
        {"a record that names another program is no record",
            {kProgramFiles, kCommonFiles, "C:\\Tools\\NotOzvik.exe", false}, "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex", "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
        {"a record of the file name alone is no record", {kProgramFiles, kCommonFiles, "\\Ozvik.exe", false},
            "C:\\Program Files\\Ozvik", "C:\\Program Files\\Common Files\\Dorvex", "C:\\Program Files\\Ozvik",
            "C:\\Program Files\\Common Files\\Dorvex"},
    };
    for (const LayoutCase& c : cases) {
        const InstallLayout installer = InstallLayout::ForInstaller(c.system);
        EXPECT_EQ(installer.ProgramFolder(), c.installerProgram) << c.what;
        EXPECT_EQ(installer.SharedFolder(), c.installerShared) << c.what;
        // Built from the same input as the installer's layout, so any difference between the two
        // comes from the record or the fallback and not from the system's data.
        const InstallLayout installed = InstallLayout::Installed(c.system);
        EXPECT_EQ(installed.ProgramFolder(), c.program) << c.what;
        EXPECT_EQ(installed.SharedFolder(), c.shared) << c.what;
        // Only the folder is taken from the record; the file name is fixed. A record ending in
        // "OZVIK.EXE" therefore still gives a path ending in "\Ozvik.exe".
        EXPECT_EQ(installed.MainProgram(), std::string(c.program) + "\\Ozvik.exe") << c.what;
        EXPECT_EQ(installed.Engine(), std::string(c.program) + "\\Z6.exe") << c.what;
        EXPECT_EQ(installed.Uninstaller(), std::string(c.shared) + "\\Purgo.exe") << c.what;
        // The shortcut's target is the same file spelled with a small first letter. The comparison
        // respects letter case, so neither spelling can replace the other unnoticed.
        EXPECT_EQ(installed.UninstallerShortcutTarget(), std::string(c.shared) + "\\purgo.exe") << c.what;
    }
}

TEST(InstallLayout, OneExtensionOn32BitWindowsBothOn64BitWindowsEachInItsView)
{
    // An empty record is enough here, since the extensions lie in the shared folder. On 32-bit
    // Windows there is a single one, and it is kept when the installation is removed.
    const InstallLayout onWin32 = InstallLayout::Installed({kProgramFiles, kCommonFiles, "", false});
    EXPECT_EQ(ExtensionRows(onWin32),
        std::vector<std::string>{"C:\\Program Files\\Common Files\\Dorvex\\OzvikExt.dll own view, kept"});
    const InstallLayout onWin64 = InstallLayout::ForInstaller({kProgramFiles32, kCommonFiles32, "", true});
    // The order is part of the expectation: the extension in the program's own view first, then
    // the 64-bit one. The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(ExtensionRows(onWin64),
        (std::vector<std::string>{"C:\\Program Files (x86)\\Common Files\\Dorvex\\OzvikExt.dll own view, removed",
            "C:\\Program Files (x86)\\Common Files\\Dorvex\\OzvikExt64.dll 64-bit view, removed"}));
}

TEST(InstallLayout, TheRecordNamesTheFolderOfTheMainProgram)
{
    // The record has to end in "\Ozvik.exe", and what stands before that is the folder, so
    // "D:\Ozvik.exe" gives "D:". Because the backslash belongs to the match, neither a bare
    // "Ozvik.exe" nor "MyOzvik.exe" counts. Text that does not match gives an empty folder and no
    // error.
    EXPECT_EQ(RecordedProgramFolder("C:\\Program Files (x86)\\Ozvik\\Ozvik.exe"), "C:\\Program Files (x86)\\Ozvik");
    EXPECT_EQ(RecordedProgramFolder("D:\\Ozvik.exe"), "D:");
    EXPECT_EQ(RecordedProgramFolder(""), "");
    EXPECT_EQ(RecordedProgramFolder("Ozvik.exe"), "");
    EXPECT_EQ(RecordedProgramFolder("C:\\Program Files\\Ozvik"), "");
    EXPECT_EQ(RecordedProgramFolder("C:\\Program Files\\Ozvik\\MyOzvik.exe"), "");
}
