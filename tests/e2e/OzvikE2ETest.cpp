// The real Ozvik.exe under Wine, driven through its windows as a user would:
// started with and without an argument, with the demo engine at the engine
// path writing its report; closed in each of the three ways. The binary runs
// once under LANG=en_US.UTF-8 and once under ko_KR.UTF-8.
#include "Handles.h"
#include "Registry.h"
#include "Text.h"
#include "Z6.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <windows.h>

namespace {

constexpr char kEnginePath[] = "C:\\Program Files\\Ozvik\\Z6.exe";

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

std::string ReadAll(const std::string& path)
{
    std::ifstream file(std::filesystem::path(Widen(path)), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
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
    RECT bounds{};
    GetWindowRect(window, &bounds);
    // The main window, not the splash with the same title.
    if ((search.process == 0 || process == search.process) && IsWindowVisible(window)
        && ClassOf(window) == search.className && bounds.right - bounds.left > 500) {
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

class OzvikE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        CreateDirectoryW(L"C:\\Program Files\\Ozvik", nullptr);
        bool copied = false;
        for (int i = 0; i < 200 && !copied; ++i) {
            copied = CopyFileW(Widen(BuildFile(OZVIK_ENGINE_EXE)).c_str(), Widen(kEnginePath).c_str(), FALSE) != 0;
            if (!copied)
                Sleep(50);
        }
        ASSERT_TRUE(copied);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_report = Narrow(temp) + "ozvik-e2e-report.txt";
        DeleteFileW(Widen(m_report).c_str());
        SetEnvironmentVariableW(L"OZVIK_ENGINE_REPORT", Widen(m_report).c_str());
    }

    void TearDown() override
    {
        if (const HWND engine = FindWindowW(L"OzvikZ6Engine", nullptr))
            PostMessageW(engine, WM_CLOSE, 0, 0);
        if (m_process) {
            if (WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT && m_main != nullptr)
                PostMessageW(m_main, WM_CLOSE, 0, 0);
            WaitForSingleObject(m_process.Get(), 30000);
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    // Starts Ozvik with the given argument text in a folder and waits for its main window.
    HWND Start(const std::string& arguments, const std::string& folder)
    {
        const std::string program = BuildFile(OZVIK_EXE);
        std::wstring line = Widen("\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                Widen(folder).c_str(), &startup, &process))
            return nullptr;
        m_process.Reset(process.hProcess);
        CloseHandle(process.hThread);
        const DWORD id = process.dwProcessId;
        m_main = WaitFor([id] {
            Search search{id, "OzvikForm", ""};
            EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
            return search.found;
        });
        return m_main;
    }

    bool Ended() { return WaitForSingleObject(m_process.Get(), 30000) == WAIT_OBJECT_0; }

    std::string EngineReport() const
    {
        for (int i = 0; i < 1200; ++i) {
            const std::string text = ReadAll(m_report);
            if (text.find("\nscanned:") != std::string::npos)
                return text;
            Sleep(50);
        }
        return ReadAll(m_report);
    }

    static std::string Stored(const char* name) { return TZ6().ReadValue(name); }

    std::string m_report;
    KernelHandle m_process;
    HWND m_main = nullptr;
};

TEST_F(OzvikE2ETest, WithoutAnArgumentItShowsTheCurrentFolderAndEachWayOfClosingWritesTheOptions)
{
    const struct {
        const char* way;
        std::function<void(HWND)> close;
    } ways[] = {
        {"Close button",
            [](HWND main) { PostMessageW(Child(main, "Button", English() ? "Close" : "닫기"), BM_CLICK, 0, 0); }},
        {"title bar", [](HWND main) { PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"context menu of the label",
            [](HWND main) {
                POINT label{393 + 40, 187 + 7}; // inside Label2
                ClientToScreen(main, &label);
                PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main), MAKELPARAM(label.x, label.y));
                const HWND menu = WaitFor([] { return FindWindowW(L"#32768", nullptr); });
                ASSERT_NE(menu, nullptr);
                PostMessageW(menu, WM_CHAR, 'C', 0); // "&Close" and "닫기(&C)"
            }},
    };
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
        TZ6().WriteValue("ChkAll", "0");
        const HWND main = Start("", Narrow(windows));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Child(main, "Edit")), Narrow(windows));
        EXPECT_NE(Child(main, "Button", English() ? "Start" : "시작"), nullptr);
        EXPECT_NE(Child(main, "Button", English() ? "Select Folder" : "경로 설정"), nullptr);
        const HWND all = Child(main, "Button", English() ? "Scan All Files" : "모든 파일 검사");
        const HWND cure = Child(main, "Button", English() ? "Cure Without dialog" : "묻지않고 치료");
        ASSERT_NE(all, nullptr);
        ASSERT_NE(cure, nullptr);
        EXPECT_EQ(SendMessageW(all, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        SendMessageW(cure, BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(cure, BM_GETCHECK, 0, 0), BST_CHECKED);

        way.close(main);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Stored("RequestTimeout"), "60");
        EXPECT_EQ(Stored("ChkSubdir"), "1");
        EXPECT_EQ(Stored("ChkAll"), "0");
        EXPECT_EQ(Stored("ChkU"), "1");
        EXPECT_EQ(FindWindowW(L"OzvikZ6Engine", nullptr), nullptr); // nothing was scanned
    }
}

TEST_F(OzvikE2ETest, OneQuotedArgumentScansItAtOnceWithTheEngineBelowTheMainWindow)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string folder = Narrow(temp) + "ozvik e2e target";
    CreateDirectoryW(Widen(folder).c_str(), nullptr);

    const HWND main = Start("\"" + folder + "\\\"", "C:\\");
    ASSERT_NE(main, nullptr);
    const std::string report = EngineReport();
    RECT bounds{};
    GetWindowRect(main, &bounds);
    EXPECT_EQ(Text(Child(main, "Edit")), folder); // the trailing separator is gone
    const std::string language = English() ? " /L:E" : " /L:K2";
    EXPECT_NE(report.find("command: C:\\Program Files\\Ozvik\\Z6.exe \"" + folder + "\" /S /A" + language + "\n"),
        std::string::npos)
        << report;
    const std::string place
        = "window: " + std::to_string(bounds.left) + " " + std::to_string(bounds.top + 130) + " 578 361\n";
    EXPECT_NE(report.find(place), std::string::npos) << report;
}

} // namespace
