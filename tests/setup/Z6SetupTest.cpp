// The installer's file helpers on real files of the test run's prefix:
// folder identity as Windows sees it, the matching copy, and the first line
// of the package-name file.
#include "Installation.h"
#include "OzError.h"
#include "Registry.h"
#include "ShellRegistration.h"
#include "Text.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

// Checks the installer's helpers against real folders, files and registry keys instead of
// substitutes. The fixture builds a small tree in the temporary folder before each of its tests
// and takes it down afterwards, so no test depends on files left by another. Its tests put their
// own files into that tree, under names the teardown knows. The shell registration test stands
// outside the fixture: it works in HKEY_CLASSES_ROOT and removes the class key itself.
class Z6SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Parents come before children, because CreateDirectoryW makes only the last folder of a
        // path. Results are ignored, so a folder that already exists does no harm.
        for (const std::string& folder : {m_root, m_source, m_target, m_source + "\\sub"})
            CreateDirectoryW(Widen(folder).c_str(), nullptr);
    }
    void TearDown() override
    {
        // A file a new test creates under another name must be added here: RemoveDirectoryW
        // refuses a folder that is not empty.
        for (const char* file : {"a.txt", "b.dll", "sub\\c.txt"}) {
            DeleteFileW(Widen(m_source + "\\" + file).c_str());
            DeleteFileW(Widen(m_target + "\\" + file).c_str());
        }
        // Deepest first, the reverse of the creation order.
        for (const std::string& folder : {m_source + "\\sub", m_source, m_target, m_root})
            RemoveDirectoryW(Widen(folder).c_str());
    }

    // Must stay declared before the two paths below, which are built from it in declaration order.
    const std::string m_root = TempFolder() + "\\ozvik setup test";
    const std::string m_source = m_root + "\\Package";
    const std::string m_target = m_root + "\\Program";
};

TEST_F(Z6SetupTest, FoldersCompareAsWindowsNamesThem)
{
    // The pair ending in "x" catches a comparison that only looks at a common prefix.
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {m_source, m_source, true},
        {m_source, m_root + "\\package", true}, // letter case
        {m_source + "\\", m_source, true}, // trailing separator
        {m_root + "\\Program\\..\\Package", m_source, true}, // not normalised
        {m_root + "/Package", m_source, true}, // forward slash
        {m_source, m_target, false},
        {m_source, m_source + "x", false},
        {"C:\\", "c:\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSameFolder(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST_F(Z6SetupTest, CopyingTakesFilesNotFoldersAndNamesTheFileThatFailed)
{
    // a.txt lies in both folders with different content, so the copy has to overwrite: "old" must
    // become "A".
    WriteAll(m_source + "\\a.txt", "A");
    WriteAll(m_source + "\\b.dll", "B");
    WriteAll(m_source + "\\sub\\c.txt", "C");
    WriteAll(m_target + "\\a.txt", "old");
    std::string failed;
    EXPECT_TRUE(CopyMatchingFiles(m_source, m_target, "*.*", failed));
    EXPECT_TRUE(Exists(m_target + "\\b.dll"));
    EXPECT_FALSE(Exists(m_target + "\\sub"));
    std::ifstream replaced(Widen(m_target + "\\a.txt").c_str());
    std::string text;
    replaced >> text;
    EXPECT_EQ(text, "A");

    EXPECT_TRUE(CopyMatchingFiles(m_source, m_target, "nothing.here", failed)); // nothing matched
    EXPECT_TRUE(CopyMatchingFiles(m_root + "\\gone", m_target, "*.*", failed)); // no such folder: nothing matched

    // Emptied so that the name checked below can only come from the next call. It is the
    // destination path that is reported, not the source.
    failed.clear();
    EXPECT_FALSE(CopyMatchingFiles(m_source, m_root + "\\gone", "b.dll", failed));
    EXPECT_EQ(failed, m_root + "\\gone\\b.dll");
}

TEST_F(Z6SetupTest, ThePackageNameIsTheFirstLine)
{
    const struct {
        const char* content;
        const char* firstLine;
    } cases[] = {
        {"ozvik0102.zip\r\nsecond\r\n", "ozvik0102.zip"},
        {"ozvik0102.zip\nsecond", "ozvik0102.zip"},
        {"ozvik0102.zip", "ozvik0102.zip"},
        {"", ""},
        {"\r\nozvik0102.zip", ""},
    };
    // Reuses a name that TearDown deletes.
    const std::string file = m_source + "\\a.txt";
    for (const auto& c : cases) {
        WriteAll(file, c.content);
        EXPECT_EQ(ReadFirstLine(file), c.firstLine) << c.content;
    }
    // A missing file throws, while an empty one yields an empty line.
    EXPECT_THROW(ReadFirstLine(m_source + "\\missing.txt"), OzError);
}

TEST(ShellRegistration, WritesTheFourKeysAgainAndLeavesOtherValues)
{
    const std::string clsidKey = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
    // Written before registering, to show that registration keeps values it does not own.
    RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, clsidKey).WriteString("Other", "kept");
    // The second folder makes the second pass replace the DLL path written by the first.
    for (const std::string folder : {"D:\\Shared One", "E:\\Common\\Dorvex"}) {
        RegisterShellExtension(folder + "\\OzvikExt.dll", RegistryView::Own);
        const auto read = [](const std::string& key, const char* name) {
            return RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, key, KEY_READ).ReadString(name);
        };
        EXPECT_EQ(read(clsidKey, ""), "Ozvik Context Menu Shell Extension");
        EXPECT_EQ(read(clsidKey + "\\InProcServer32", ""), folder + "\\OzvikExt.dll");
        EXPECT_EQ(read(clsidKey + "\\InProcServer32", "ThreadingModel"), "Apartment");
        for (const char* handler :
            {"*\\shellex\\ContextMenuHandlers\\Ozvik", "Folder\\shellex\\ContextMenuHandlers\\Ozvik"})
            EXPECT_EQ(read(handler, ""), "{7C0A6FE0-E972-11d5-AB74-444553540000}") << handler;
        EXPECT_EQ(read(clsidKey, "Other"), "kept");
    }
    // EXPECT checks continue after a mismatch, so a failed comparison still reaches this removal.
    RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, clsidKey);
}

} // namespace
