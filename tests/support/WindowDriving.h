#pragma once
// What the tests that drive real programs under Wine share: the language a
// run expects, files of the build tree and the prefix, processes started as a
// user starts them, and their windows found, read and answered through the
// window messages a user's clicks become. Header-only: every test executable
// of the Windows build may include it.
#include "Files.h"
#include "Handles.h"
#include "Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <shlobj.h>
#include <windows.h>

#include <tlhelp32.h>

// The language a run expects (OZVIK_EXPECT_LANGUAGE: 1 English, 0 Korean).
inline bool English()
{
    const char* expected = std::getenv("OZVIK_EXPECT_LANGUAGE");
    return expected == nullptr || std::atoi(expected) == 1;
}

// The text a program shows in the run's language.
inline std::string Say(const char* english, const char* korean)
{
    return English() ? english : korean;
}

// A file of the build tree as Wine sees it (drive Z: is the root).
inline std::string BuildFile(std::string unixPath)
{
    for (char& c : unixPath) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + unixPath;
}

// The user's temporary folder, without the trailing separator.
inline std::string TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string folder = Narrow(temp);
    folder.pop_back();
    return folder;
}

// A shell folder of the user's (CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, ...).
inline std::string SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE);
    return Narrow(path);
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream file(std::filesystem::path(Widen(path)), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void WriteAll(const std::string& path, const std::string& content)
{
    std::ofstream(std::filesystem::path(Widen(path)), std::ios::binary) << content;
}

// Deletes the files of a folder, its sub-folders' files and the folders themselves.
inline void DeleteFolder(const std::string& folder)
{
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(folder + "\\*").c_str(), &entry));
    if (search) {
        do {
            const std::string name = Narrow(entry.cFileName);
            if (name == "." || name == "..")
                continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteFolder(folder + "\\" + name);
            else
                DeleteFileW(Widen(folder + "\\" + name).c_str());
        } while (FindNextFileW(search.Get(), &entry));
    }
    RemoveDirectoryW(Widen(folder).c_str());
}

// A started program: its process handle and identifier.
struct StartedProcess {
    KernelHandle handle;
    DWORD id = 0;
    explicit operator bool() const { return static_cast<bool>(handle); }
};

// Starts program with the argument text (appended to the quoted program) in a
// folder (empty: the caller's); an empty result when it could not start.
inline StartedProcess StartProgram(
    const std::string& program, const std::string& arguments = {}, const std::string& folder = {})
{
    std::wstring line = Widen("\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
            folder.empty() ? nullptr : Widen(folder).c_str(), &startup, &process))
        return {};
    CloseHandle(process.hThread);
    return {KernelHandle(process.hProcess), process.dwProcessId};
}

// Whether the process ended within the wait (bounded; not a timing test).
inline bool Ended(const KernelHandle& process, DWORD milliseconds = 30000)
{
    return WaitForSingleObject(process.Get(), milliseconds) == WAIT_OBJECT_0;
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

inline DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// Polls until found returns a window (bounded: programs under Wine need their
// start-up; not a timing test).
inline HWND WaitFor(const std::function<HWND()>& found, int tries = 1200)
{
    for (int i = 0; i < tries; ++i) {
        if (const HWND window = found())
            return window;
        Sleep(50);
    }
    return nullptr;
}

namespace window_search {

struct Search {
    std::function<bool(HWND)> matches;
    HWND found = nullptr;
};

inline BOOL CALLBACK Visit(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    if (!search.matches(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

} // namespace window_search

// The first visible top-level window that matches.
inline HWND FindTopLevel(const std::function<bool(HWND)>& matches)
{
    window_search::Search search{[&](HWND window) { return IsWindowVisible(window) && matches(window); }};
    EnumWindows(window_search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The visible top-level window of a process (0: any) with a class and, unless
// empty, a caption.
inline HWND TopLevel(DWORD process, const std::string& className, const std::string& caption = {})
{
    return FindTopLevel([&](HWND window) {
        return (process == 0 || ProcessOf(window) == process) && ClassOf(window) == className
            && (caption.empty() || Text(window) == caption);
    });
}

// A window below parent with a class and, unless empty, a text.
inline HWND Child(HWND parent, const std::string& className, const std::string& text = {})
{
    window_search::Search search{
        [&](HWND window) { return ClassOf(window) == className && (text.empty() || Text(window) == text); }};
    EnumChildWindows(parent, window_search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A program's main window of the form layer: its splash has the same class
// and caption but is narrower.
inline HWND MainFormOf(DWORD process, const std::string& caption)
{
    return FindTopLevel([&](HWND window) {
        RECT bounds{};
        GetWindowRect(window, &bounds);
        return (process == 0 || ProcessOf(window) == process) && ClassOf(window) == "OzvikForm"
            && Text(window) == caption && bounds.right - bounds.left > 500;
    });
}

// The next message box of a process (bounded wait); null when none came.
inline HWND NextBox(DWORD process, int tries = 1200)
{
    return WaitFor([process] { return TopLevel(process, "#32770"); }, tries);
}

// The texts of a box's static controls, one after the other.
inline std::string BoxText(HWND box)
{
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Static")
            text += Text(child);
    }
    return text;
}

// Clicks a box's button (IDOK, IDNO, ...) as the user would.
inline void Answer(HWND box, int button)
{
    PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
}

inline void Click(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

// The text of a message box (the system's MessageBox shows it in control 0xFFFF).
inline std::string MessageText(HWND box)
{
    const HWND text = WaitFor([box] { return GetDlgItem(box, 0xFFFF); }, 40);
    return text ? Text(text) : "";
}

// Whether a process of the named executable file ("Z6.exe") runs now: one
// that a program started before it ended is there, window or not.
inline bool ProcessRuns(const wchar_t* file)
{
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, file) == 0)
            return true;
    }
    return false;
}

// Ends the programs a scan leaves open beside a test: the engine's window and
// the file explorer on an unpacked archive. Each is closed as a user closes
// it, and ended when it stays (a box of its own still waits). Left running,
// they hold files and folders of the prefix that later tests replace and
// remove: the engine its own file, both a current folder.
inline void EndScanCompanions()
{
    for (const char* className : {"OzvikZ6Engine", "ExplorerWClass"}) {
        for (int left = 8; left > 0; --left) {
            const HWND window = TopLevel(0, className);
            if (window == nullptr)
                break;
            const KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, ProcessOf(window)));
            PostMessageW(window, WM_CLOSE, 0, 0);
            if (!process || Ended(process, 5000))
                continue;
            TerminateProcess(process.Get(), 1);
            Ended(process, 5000);
        }
    }
}

// Answers each message box of a process with OK until done holds (bounded);
// the boxes' texts in the order they came.
inline std::vector<std::string> AnswerBoxesUntil(DWORD process, const std::function<bool()>& done)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 1200; ++i) {
        if (const HWND box = TopLevel(process, "#32770")) {
            texts.push_back(MessageText(box));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            WaitFor([box] { return IsWindow(box) ? nullptr : box; }, 200);
        } else if (done()) {
            return texts;
        } else {
            Sleep(50);
        }
    }
    texts.push_back("(still waiting)");
    return texts;
}

// How a run without a person ended.
struct RunOutcome {
    DWORD exitCode = STILL_ACTIVE;
    bool windowShown = false; // a visible top-level window of the process was seen
};

// Starts a command line as Windows runs an uninstall string: the system
// splits it into the program and its arguments.
inline StartedProcess StartCommandLine(const std::string& commandLine)
{
    std::wstring line = Widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return {};
    CloseHandle(process.hThread);
    return {KernelHandle(process.hProcess), process.dwProcessId};
}

// Runs a command line as StartCommandLine does, watching the window list until it ends.
inline RunOutcome RunUnattended(const std::string& commandLine)
{
    RunOutcome outcome;
    const StartedProcess process = StartCommandLine(commandLine);
    if (!process)
        return outcome;
    // Bounded: a first installation in a fresh prefix takes a while.
    for (int i = 0; i < 6000 && WaitForSingleObject(process.handle.Get(), 20) == WAIT_TIMEOUT; ++i)
        outcome.windowShown = outcome.windowShown
            || FindTopLevel([&](HWND window) { return ProcessOf(window) == process.id; }) != nullptr;
    GetExitCodeProcess(process.handle.Get(), &outcome.exitCode);
    return outcome;
}
