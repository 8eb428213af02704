// The real Purgo.exe under Wine, driven through its window as a user would:
// an installation removed with the main button, then closed with it; a second
// run that meets the system's information box about the missing folder. Also
// the resources it ships with: the administrator manifest and the version.
// The binary runs once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "Handles.h"
#include "Registry.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <shlobj.h>
#include <windows.h>

namespace {

constexpr char kProgramFolder[] = "C:\\Program Files\\Ozvik";
constexpr char kClsidKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";

bool English()
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    return expected == nullptr || std::atoi(expected) == 1;
}

// A file of the build tree as Wine sees it (drive Z: is the root).
std::string BuildFile(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

std::string Text(HWND window)
{
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Narrow(name);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SpecialFolder(int folder)
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, folder, TRUE);
    return Narrow(path);
}

void MakeFile(const std::string& path)
{
    const KernelHandle file(
        CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file) << path;
}

// Polls until found returns a window (bounded; the program needs its start-up).
HWND WaitFor(const std::function<HWND()>& found)
{
    for (int i = 0; i < 1200; ++i) {
        if (const HWND window = found())
            return window;
        Sleep(50);
    }
    return nullptr;
}

struct Search {
    DWORD process;
    std::string className;
    std::string text;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && IsWindowVisible(window) && ClassOf(window) == search.className) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchChild(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    if (ClassOf(window) == search.className && (search.text.empty() || Text(window) == search.text)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Child(HWND parent, const std::string& className, const std::string& text = {})
{
    Search search{0, className, text};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class PurgoE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_group = SpecialFolder(CSIDL_PROGRAMS) + "\\Ozvik";
        m_desktopLink = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\Ozvik.lnk";
    }

    void TearDown() override
    {
        if (m_process) {
            if (WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT && m_window != nullptr)
                PostMessageW(m_window, WM_CLOSE, 0, 0);
            WaitForSingleObject(m_process.Get(), 30000);
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    // The keys, the folder and the shortcuts that an installation leaves.
    void Install()
    {
        RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, std::string(kClsidKey) + "\\InProcServer32")
            .WriteString("", "OzvikExt.dll");
        RegistryKey::OpenOrCreate(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Ozvik").WriteString("", "x");
        RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik\\Program").WriteString("CurrOz", "x");
        CreateDirectoryW(Widen(kProgramFolder).c_str(), nullptr);
        CreateDirectoryW(Widen(std::string(kProgramFolder) + "\\Engine").c_str(), nullptr);
        MakeFile(std::string(kProgramFolder) + "\\Ozvik.exe");
        MakeFile(std::string(kProgramFolder) + "\\Engine\\Z6.exe");
        CreateDirectoryW(Widen(m_group).c_str(), nullptr);
        MakeFile(m_group + "\\Ozvik.lnk");
        MakeFile(m_group + "\\Uninstall Ozvik.lnk");
        MakeFile(m_desktopLink);
    }

    // Starts Purgo and waits for its window.
    HWND Start()
    {
        const std::string program = BuildFile(PURGO_EXE);
        std::wstring line = Widen("\"" + program + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(
                Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return nullptr;
        m_process.Reset(process.hProcess);
        CloseHandle(process.hThread);
        m_id = process.dwProcessId;
        m_window = TopLevel("OzvikForm");
        return m_window;
    }

    HWND TopLevel(const char* className)
    {
        return WaitFor([this, className] {
            Search search{m_id, className, ""};
            EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
            return search.found;
        });
    }

    HWND MainButton(const char* english, const char* korean)
    {
        const std::string text = English() ? english : korean;
        return WaitFor([this, &text] { return Child(m_window, "Button", text); });
    }

    bool Ended(DWORD& exitCode)
    {
        if (WaitForSingleObject(m_process.Get(), 30000) != WAIT_OBJECT_0)
            return false;
        GetExitCodeProcess(m_process.Get(), &exitCode);
        return true;
    }

    std::string m_group, m_desktopLink;
    KernelHandle m_process;
    DWORD m_id = 0;
    HWND m_window = nullptr;
};

TEST_F(PurgoE2ETest, UninstallRemovesTheInstallationAndFinishEndsTheProgram)
{
    Install();
    const HWND window = Start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Text(window), "Ozvik Uninstaller");
    const HWND cancel = Child(window, "Button", English() ? "Cancel" : "취소");
    ASSERT_NE(cancel, nullptr);
    const HWND button = MainButton("Uninstall", "제거");
    ASSERT_NE(button, nullptr);

    PostMessageW(button, BM_CLICK, 0, 0);
    ASSERT_EQ(MainButton("Finish", "종료"), button);
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_FALSE(Exists(kProgramFolder));
    EXPECT_FALSE(Exists(m_group));
    EXPECT_FALSE(Exists(m_desktopLink));
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_CLASSES_ROOT, kClsidKey, KEY_READ).IsOpen());
    EXPECT_FALSE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex\\Ozvik", KEY_READ).IsOpen());
    EXPECT_TRUE(RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, "Software\\Dorvex", KEY_READ).IsOpen());

    PostMessageW(button, BM_CLICK, 0, 0);
    DWORD exitCode = 1;
    ASSERT_TRUE(Ended(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(PurgoE2ETest, ASecondRunShowsTheSystemBoxAboutTheMissingFolderThenFinishes)
{
    RemoveDirectoryW(Widen(kProgramFolder).c_str());
    ASSERT_FALSE(Exists(kProgramFolder));
    ASSERT_NE(Start(), nullptr);
    PostMessageW(MainButton("Uninstall", "제거"), BM_CLICK, 0, 0);

    const HWND box = TopLevel("#32770");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(Child(box, "Static", "C:\\Program Files\\Ozvik 디렉토리가 없습니다."), nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_NE(MainButton("Finish", "종료"), nullptr);
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    ASSERT_TRUE(Ended(exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(PurgoE2ETest, ItAsksForAdministratorRightsAndCarriesTheBuildsVersion)
{
    const std::wstring program = Widen(BuildFile(PURGO_EXE));
    const LibraryHandle image(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(image);
    const HRSRC found = FindResourceW(image.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const std::string manifest(
        static_cast<const char*>(LockResource(LoadResource(image.Get(), found))), SizeofResource(image.Get(), found));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);

    DWORD ignored = 0;
    std::string block(GetFileVersionInfoSizeW(program.c_str(), &ignored), '\0');
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    wchar_t* version = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(
        block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&version), &length));
    EXPECT_EQ(Narrow(version), OZVIK_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "."
        + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "."
        + std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, OZVIK_VERSION);
}

} // namespace
