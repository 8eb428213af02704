#include "UpdateLog.h"

#include "Handles.h"
#include "NewFile.h"
#include "Text.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>

namespace {

std::string LocalAppData()
{
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, TRUE))
        return {};
    return Narrow(path);
}

std::string Stamp()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
        now.wMinute, now.wSecond);
    return text;
}

// The line as one line: a reason the system gave may end in a line break.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Where lines are appended: the log an earlier line began, as itself, or
// past its limit a new one, the full one becoming update.log.1. The log lies
// in the user's own folder, which any process of the user may fill with
// links while an administrator's Ozvik writes there: a log that is a link or
// reached through one takes no line (OpenOwnFile, CreateNewFile).
KernelHandle OpenLog(const std::string& path)
{
    // Another Ozvik may append, or begin anew, at the same time.
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    NewFile log = OpenOwnFile(path, FILE_APPEND_DATA, kShared);
    if (log.handle) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(log.handle.Get(), &size) || size.QuadPart < static_cast<LONGLONG>(kUpdateLogLimit))
            return std::move(log.handle);
        if (!RenameThrough(log.handle.Get(), path + ".1"))
            return {};
    } else if (log.error != ERROR_FILE_NOT_FOUND) {
        return {};
    }
    return std::move(CreateNewFile(path, FILE_APPEND_DATA, kShared).handle);
}

} // namespace

std::string UpdateLogPath()
{
    const std::string base = LocalAppData();
    return base.empty() ? std::string() : base + "\\Dorvex\\Ozvik\\update.log";
}

void LogUpdate(const std::string& step, const std::string& what)
{
    const std::string path = UpdateLogPath();
    if (path.empty())
        return;
    const std::wstring file = Widen(path);
    const std::wstring folder = file.substr(0, file.find_last_of(L'\\'));
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr); // ...\Dorvex
    CreateDirectoryW(folder.c_str(), nullptr);
    const KernelHandle log = OpenLog(path);
    if (!log)
        return;
    const std::string line = Stamp() + " " + step + ": " + OneLine(what) + "\r\n";
    DWORD written = 0;
    WriteFile(log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
