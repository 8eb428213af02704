#include "UnixLinks.h"

#include "Handles.h"
#include "Text.h"

#include <vector>

#include <windows.h>

namespace {

// Wine's own call from a Windows path to the Unix one; the result is freed
// from the process heap.
std::string UnixPath(const std::string& path)
{
    using UnixFileName = char* (*)(const wchar_t*);
    const auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr)
        return {};
    char* unixPath = convert(Widen(path).c_str());
    if (unixPath == nullptr)
        return {};
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

// Starts a Unix program with arguments. The process handle Wine returns for
// it does not tell when it ends: callers wait for its effect.
bool StartUnix(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string line = program;
    for (const std::string& argument : arguments)
        line += " \"" + argument + "\"";
    std::wstring wideLine = Widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(
            Widen(program).c_str(), wideLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Whether the folder search lists path: also a link whose target is gone.
bool Listed(const std::string& path)
{
    WIN32_FIND_DATAW found{};
    return static_cast<bool>(FindHandle(FindFirstFileW(Widen(path).c_str(), &found)));
}

// Polls until the search lists path or not, as wanted (bounded; not a timing test).
bool WaitUntil(const std::string& path, bool listed)
{
    for (int i = 0; i < 200; ++i) {
        if (Listed(path) == listed)
            return true;
        Sleep(25);
    }
    return false;
}

} // namespace

bool MakeUnixLink(const std::string& link, const std::string& target)
{
    // The link's folder exists already: its Unix name is the one to append to.
    const size_t slash = link.rfind('\\');
    const std::string folder = UnixPath(link.substr(0, slash));
    const std::string unixTarget = UnixPath(target);
    if (folder.empty() || unixTarget.empty())
        return false;
    return StartUnix("Z:\\bin\\ln", {"-s", unixTarget, folder + "/" + link.substr(slash + 1)}) && WaitUntil(link, true);
}

void RemoveTestTree(const std::string& path)
{
    // The Unix "rm" removes links as links; Wine's own deletions would reach
    // through them (which is what the code under test must not do).
    const std::string unixPath = UnixPath(path);
    if (!unixPath.empty() && Listed(path) && StartUnix("Z:\\bin\\rm", {"-rf", unixPath}))
        WaitUntil(path, false);
}
