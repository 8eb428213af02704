/*
 * Appends one stamped line per call to the update log, working out the path, making the folders
 * and setting a full file aside each time. No state is kept between calls, and a failure ends the
 * call without telling the caller.
 */
#include "UpdateLog.h"

#include "Handles.h"
#include "Text.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>

namespace {

std::string LocalAppData()
{
    wchar_t path[MAX_PATH] = {};
    // TRUE has the folder made when it is missing. The empty result on failure is what
    // UpdateLogPath passes on and LogUpdate stops at.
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
    // A closing "\r\n" has become two blanks by now and is cut here.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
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
    // CreateDirectoryW makes one level only, so the parent comes first; both calls fail harmlessly
    // once the folders exist.
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr); // ...\Dorvex
    CreateDirectoryW(folder.c_str(), nullptr);
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // The size is tested before writing, so a file of 65535 bytes still takes one more line.
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes) && attributes.nFileSizeHigh == 0
        && attributes.nFileSizeLow >= kUpdateLogLimit)
        MoveFileExW(file.c_str(), (file + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    // Append access without general write access puts each write at the file's current end, so two
    // processes logging at once do not overwrite each other.
    const KernelHandle log(CreateFileW(
        file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!log)
        return;
    const std::string line = Stamp() + " " + step + ": " + OneLine(what) + "\r\n";
    DWORD written = 0;
    WriteFile(log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
