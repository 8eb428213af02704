#include "StepLog.h"

#include "GetImportantDir.h"
#include "OzError.h"
#include "Text.h"
#include "TreeRemoval.h"

#include <shlobj.h>

namespace {

constexpr char kThroughLink[] = "it is a link, or a link is on its way";
constexpr char kNotAPath[] = "it names no file";
constexpr char kLogsFolder[] = "Logs";

// Where the log must be: the full path with the folder's long names (which the
// final path has), in the "\\?\" form. Empty for a text that names no file.
std::wstring ExpectedPlace(const std::string& path)
{
    const std::wstring given = Widen(path);
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), length, full.data(), nullptr));
    const size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size())
        return {};
    std::wstring folder = full.substr(0, slash + 1);
    std::wstring longFolder(GetLongPathNameW(folder.c_str(), nullptr, 0), L'\0');
    if (!longFolder.empty()) {
        longFolder.resize(GetLongPathNameW(folder.c_str(), longFolder.data(), static_cast<DWORD>(longFolder.size())));
        folder = longFolder;
    }
    return VerbatimPath(Narrow(folder + full.substr(slash + 1)));
}

bool IsAt(HANDLE file, const std::wstring& place)
{
    const std::wstring final = FinalPathOf(file);
    return !final.empty() && CompareStringOrdinal(final.c_str(), -1, place.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool DeleteThrough(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// A link at the name is opened as itself where the system can; Wine opens
// what a Unix link points to, which the final path tells.
KernelHandle CreateNew(const std::wstring& place)
{
    return KernelHandle(CreateFileW(place.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Deletes what an earlier run left at place; the reason when it stays.
std::string RemoveStale(const std::wstring& place)
{
    const KernelHandle stale(CreateFileW(place.c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    if (!stale)
        return SystemErrorText(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(stale.Get(), &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsAt(stale.Get(), place))
        return kThroughLink;
    if (!DeleteThrough(stale.Get()))
        return SystemErrorText(GetLastError());
    return {}; // gone as the handle closes
}

bool IsExisting(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

std::string AdministratorsLogFolder()
{
    const std::string folder = GetWindowsDir() + "\\" + kLogsFolder;
    CreateDirectoryW(Widen(folder).c_str(), nullptr); // it exists on most systems
    return folder;
}

std::string UsersTempFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::string path = Narrow(std::wstring(folder, length));
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

StepLog::StepLog(const std::string& path)
{
    if (path.empty())
        return;
    const std::wstring place = ExpectedPlace(path);
    if (place.empty()) {
        m_refusal = kNotAPath;
        return;
    }
    KernelHandle file = CreateNew(place);
    if (!file && IsExisting(GetLastError())) {
        m_refusal = RemoveStale(place);
        if (!m_refusal.empty())
            return;
        file = CreateNew(place);
    }
    if (!file) {
        m_refusal = SystemErrorText(GetLastError());
        return;
    }
    // Made through a link on the way: the new file is not the log's.
    if (!IsAt(file.Get(), place)) {
        DeleteThrough(file.Get());
        m_refusal = kThroughLink;
        return;
    }
    m_file = std::move(file);
}

void StepLog::Write(const std::string& step, const std::string& outcome)
{
    if (!m_file)
        return;
    // The line is assembled first so that it goes out in a single call.
    const std::string line = step + ": " + outcome + "\r\n";
    DWORD written = 0;
    WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string DefaultLogPath(const char* fileName)
{
    // A standard user's process could put a link at the name in a folder of
    // the user's; an administrator's own run has the Windows folder's.
    try {
        return (IsUserAnAdmin() ? AdministratorsLogFolder() : UsersTempFolder()) + "\\" + fileName;
    } catch (const OzError&) {
        return {}; // no Windows folder: no log
    }
}
