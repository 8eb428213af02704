#pragma once
// What the end-to-end tests share: the real Ozvik.exe (built with the hosts of
// the tests' local server) started as a process of its own and found, read
// and driven through its windows as a user would.
#include "DateTimeText.h"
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

inline constexpr char kEnginePath[] = "C:\\Program Files\\Ozvik\\Z6.exe";

inline bool English()
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    return expected == nullptr || std::atoi(expected) == 1;
}

// A file of the build tree as Wine sees it (drive Z: is the root).
inline std::string BuildFile(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

inline std::string Text(HWND window)
{
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

inline std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Narrow(name);
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream file(std::filesystem::path(Widen(path)), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Polls until found returns a window (bounded; the program needs its start-up).
inline HWND WaitFor(const std::function<HWND()>& found)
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

inline BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context)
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

inline BOOL CALLBACK MatchChild(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    if (ClassOf(window) == search.className && (search.text.empty() || Text(window) == search.text)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

inline HWND Child(HWND parent, const std::string& className, const std::string& text = {})
{
    Search search{0, className, text};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class OzvikProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex"));
        StampChecksNow();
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
            // A program left waiting (a box nobody answered) must not outlive
            // its test and hold the prefix's files and the server's port.
            if (WaitForSingleObject(m_process.Get(), 30000) == WAIT_TIMEOUT)
                TerminateProcess(m_process.Get(), 1);
        }
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Dorvex");
    }

    // Starts Ozvik with the given argument text in a folder and waits for its main window.
    HWND Start(const std::string& arguments, const std::string& folder)
    {
        return Launch(arguments, folder) ? MainWindow() : nullptr;
    }

    // Starts Ozvik with the given argument text in a folder, without waiting:
    // its start-up checks may ask before the main window shows.
    bool Launch(const std::string& arguments, const std::string& folder)
    {
        const std::string program = BuildFile(OZVIK_EXE);
        std::wstring line = Widen("\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                Widen(folder).c_str(), &startup, &process))
            return false;
        m_process.Reset(process.hProcess);
        CloseHandle(process.hThread);
        return true;
    }

    // The started program's main window, once it shows (bounded wait).
    HWND MainWindow()
    {
        const DWORD id = GetProcessId(m_process.Get());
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

    // As right after an installation: both checks were made just now, so a
    // start makes neither (a test of the checks clears the stamps it needs).
    static void StampChecksNow()
    {
        const DateTime now = CurrentDateTime();
        TZ6().WriteValue("OzCheck", FormatShortDate(now, UserTimeStampFormat()));
        TZ6().WriteValue("Z6Check", FormatDateTimeText(now, UserTimeStampFormat()));
    }

    std::string m_report;
    KernelHandle m_process;
    HWND m_main = nullptr;
};
