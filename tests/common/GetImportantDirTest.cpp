// The special folders: the temporary-folder rule as a table, then the real
// lookups on the test run's own Wine prefix.
#include "GetImportantDir.h"
#include "OzError.h"
#include "Registry.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <windows.h>

namespace {

// Tests how the temporary folder is chosen and how the other special folders and registry strings
// are looked up. The choice runs first on made-up paths, with callables that record each question,
// so order and laziness can be checked without a disk. Later tests call the real GetTempDir while
// TempVariable points TMP elsewhere, and build their paths from the folder it gave before the
// change. The registry test uses a key of its own, removed before and after.
struct TempCase {
    const char* what;
    const char* systemTempPath;
    const char* windowsDir;
    const char* accepted; // the one folder the acceptor takes; nullptr: none
    const char* expected; // nullptr: no folder
    std::vector<std::string> tried;
};

} // namespace

TEST(GetImportantDir, TempFolderCandidatesInOrder)
{
    // With "Q:\gone\" refused and "E:\WINNT" as the Windows folder, the order is E:\WINNT\TEMP,
    // E:\TEMP, E:\TMP. A candidate is offered as the system gave it and loses its closing
    // backslash only in the result, so "D:\" is tried but "D:" is returned. An empty system path
    // is still offered and counts as a refusal.
    const TempCase cases[] = {
        {"system path, trailing backslash dropped", "C:\\users\\me\\Temp\\", "C:\\windows", "C:\\users\\me\\Temp\\",
            "C:\\users\\me\\Temp", {"C:\\users\\me\\Temp\\"}},
        {"system path without backslash kept", "C:\\tmp", "C:\\windows", "C:\\tmp", "C:\\tmp", {"C:\\tmp"}},
        {"drive root comes back as the drive", "D:\\", "C:\\windows", "D:\\", "D:", {"D:\\"}},
        {"Windows folder's TEMP next", "Q:\\gone\\", "C:\\windows", "C:\\windows\\TEMP", "C:\\windows\\TEMP",
            {"Q:\\gone\\", "C:\\windows\\TEMP"}},
        {"Windows folder with a backslash gets no second one", "Q:\\gone\\", "C:\\windows\\", "C:\\windows\\TEMP",
            "C:\\windows\\TEMP", {"Q:\\gone\\", "C:\\windows\\TEMP"}},
        {"no system path at all", "", "C:\\windows", "C:\\windows\\TEMP", "C:\\windows\\TEMP",
            {"", "C:\\windows\\TEMP"}},
        {"the drive's TEMP", "Q:\\gone\\", "E:\\WINNT", "E:\\TEMP", "E:\\TEMP",
            {"Q:\\gone\\", "E:\\WINNT\\TEMP", "E:\\TEMP"}},
        {"the drive's TMP last", "Q:\\gone\\", "E:\\WINNT", "E:\\TMP", "E:\\TMP",
            {"Q:\\gone\\", "E:\\WINNT\\TEMP", "E:\\TEMP", "E:\\TMP"}},
        {"UNC Windows folder: the share is the drive", "", "\\\\srv\\share\\win", "\\\\srv\\share\\TMP",
            "\\\\srv\\share\\TMP", {"", "\\\\srv\\share\\win\\TEMP", "\\\\srv\\share\\TEMP", "\\\\srv\\share\\TMP"}},
        {"all refused", "Q:\\gone\\", "C:\\windows", nullptr, nullptr,
            {"Q:\\gone\\", "C:\\windows\\TEMP", "C:\\TEMP", "C:\\TMP"}},
    };
    for (const TempCase& c : cases) {
        std::vector<std::string> tried;
        int windowsAsked = 0;
        const auto windowsDir = [&] {
            ++windowsAsked;
            return std::string(c.windowsDir);
        };
        // Each folder is recorded before the decision, so refused ones appear in the list too. A
        // null accepted folder ends the test early and refuses everything.
        const auto acceptor = [&](const std::string& folder) {
            tried.push_back(folder);
            return c.accepted && folder == c.accepted;
        };
        const std::optional<std::string> chosen = ChooseTempDir(c.systemTempPath, windowsDir, acceptor);
        EXPECT_EQ(chosen.value_or("(none)"), c.expected ? c.expected : "(none)") << c.what;
        EXPECT_EQ(tried, c.tried) << c.what;
        EXPECT_EQ(windowsAsked, tried.size() > 1 ? 1 : 0) << c.what << ": Windows folder asked only after a refusal";
    }
}

TEST(GetImportantDir, DrivePart)
{
    // A drive is a letter with its colon, or server and share of a network path. "\\srv" has no
    // share and comes back whole, while "\windows" names no drive and gives empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\windows", "C:"},
        {"c:", "c:"},
        {"\\\\srv\\share\\dir", "\\\\srv\\share"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv", "\\\\srv"},
        {"\\windows", ""},
        {"", ""},
    };
    for (const auto& [path, drive] : cases)
        EXPECT_EQ(DrivePart(path), drive) << path;
}

namespace {

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    // The failure value has all bits set, the directory bit among them, so without the first test
    // a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SameText(const std::string& a, const std::string& b)
{
    // Ignores letter case (the TRUE) and compares by code units, so the result does not depend on
    // the user's locale. The -1 lengths mean zero-terminated text.
    return CompareStringOrdinal(Widen(a).c_str(), -1, Widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Points the process's temporary path (TMP wins over TEMP) at a folder for one test.
class TempVariable {
public:
    explicit TempVariable(const std::string& folder) { SetEnvironmentVariableW(L"TMP", Widen(folder).c_str()); }
    // An empty saved text removes the variable, which puts back the state of a process that had no
    // TMP.
    ~TempVariable() { SetEnvironmentVariableW(L"TMP", m_saved.empty() ? nullptr : m_saved.c_str()); }

private:
    // The initializer runs before the constructor's body, so the old value is read before TMP is
    // overwritten.
    std::wstring m_saved = Saved();
    static std::wstring Saved()
    {
        wchar_t buffer[32768];
        // On success the length leaves out the closing zero, and it is 0 for a missing variable,
        // which gives empty text. The buffer holds the longest value Windows allows.
        const DWORD length = GetEnvironmentVariableW(L"TMP", buffer, 32768);
        return std::wstring(buffer, length);
    }
};

} // namespace

TEST(GetImportantDir, SystemFoldersOfThePrefix)
{
    EXPECT_TRUE(SameText(GetWindowsDir(), "C:\\windows")) << GetWindowsDir();
    EXPECT_TRUE(SameText(GetSystemDir(), "C:\\windows\\system32")) << GetSystemDir();
    EXPECT_EQ(GetProgramFilesDir(), "C:\\Program Files");
    EXPECT_EQ(GetCommonFilesDir(), "C:\\Program Files\\Common Files");

    const std::string temp = GetTempDir();
    EXPECT_TRUE(IsFolder(temp)) << temp;
    // Must stop the test when empty, since back() on an empty string is undefined.
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
    wchar_t systemTemp[MAX_PATH + 1];
    // GetTempPathW fills the buffer while the arguments are evaluated, before the string reads it.
    // Its path ends in a backslash, which GetTempDir drops, so one is added back for the
    // comparison.
    EXPECT_EQ(temp + "\\", Narrow(std::wstring(systemTemp, GetTempPathW(MAX_PATH + 1, systemTemp))));
}

TEST(GetImportantDir, TempFolderIsMadeOrReplaced)
{
    const std::string base = GetTempDir();
    const std::string missing = base + "\\ozvik-made-here";
    // Clears a folder left by an earlier run; otherwise the test could not show that GetTempDir
    // made it.
    RemoveDirectoryW(Widen(missing).c_str());
    {
        const TempVariable tmp(missing + "\\");
        EXPECT_EQ(GetTempDir(), missing);
        EXPECT_TRUE(IsFolder(missing));
    }
    RemoveDirectoryW(Widen(missing).c_str());
    {
        // The parent is missing too: only the last component is ever made.
        const TempVariable tmp(base + "\\ozvik-no-parent\\child\\");
        EXPECT_TRUE(SameText(GetTempDir(), "C:\\windows\\TEMP")) << GetTempDir();
        EXPECT_FALSE(IsFolder(base + "\\ozvik-no-parent"));
    }
}

TEST(GetImportantDir, TempPathLongerThanMaxPathIsRefusedNotCut)
{
    std::string folder = GetTempDir();
    // Each turn adds 41 characters, so a start of 20 ends at 307, well past MAX_PATH (260).
    while (folder.size() <= 300) {
        folder += "\\" + std::string(40, 'L');
        CreateDirectoryW((L"\\\\?\\" + Widen(folder)).c_str(), nullptr);
    }
    const TempVariable tmp(folder + "\\");
    EXPECT_TRUE(SameText(GetTempDir(), "C:\\windows\\TEMP")) << GetTempDir();
}

TEST(GetImportantDir, RegistryStringsAreReadReadOnly)
{
    const char key[] = "Software\\OzvikGetImportantDirTest";
    RegistryKey::DeleteTree(HKEY_CURRENT_USER, key);
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, "Missing"), "") << "missing key";
    {
        const RegistryKey writable = RegistryKey::OpenOrCreate(HKEY_CURRENT_USER, key);
        writable.WriteString("Text", "C:\\Program Files");
        const DWORD number = 7;
        // Writes a number directly, since WriteString stores text; the 4 is the size of a DWORD in
        // bytes.
        RegSetValueExW(writable.Handle(), L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    }
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, "Missing"), "") << "missing value";
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, "Text"), "C:\\Program Files");
    try {
        ReadRegistryString(HKEY_CURRENT_USER, key, "Number");
        // Records the failure without leaving the test, so the key is still deleted at the end.
        ADD_FAILURE() << "a number value reads without an error";
    } catch (const OzError& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'Number'");
    }
    RegistryKey::DeleteTree(HKEY_CURRENT_USER, key);
}
