#include "StepLog.h"

#include "Files.h"
#include "GetImportantDir.h"
#include "NewFile.h"
#include "OzError.h"
#include "Text.h"

#include <shlobj.h>

namespace {

constexpr char kThroughLink[] = "it is a link, or a link is on its way";
constexpr char kLogsFolder[] = "Logs";

std::string AdministratorsLogFolder()
{
    const std::string folder = Join(GetWindowsDir(), kLogsFolder);
    MakeFolderIfMissing(folder); // it exists on most systems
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
    // Shared for reading: a person or a tool may watch the log while it grows.
    NewFile file = CreateNewFile(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (!file.elsewhere.empty())
        m_refusal = kThroughLink;
    else if (!file.handle)
        m_refusal = SystemErrorText(file.error);
    m_file = std::move(file.handle);
}

void StepLog::Write(const std::string& step, const std::string& outcome)
{
    if (!m_file)
        return;
    const std::string line = step + ": " + outcome + "\r\n";
    DWORD written = 0;
    WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string DefaultLogPath(const char* fileName)
{
    // A standard user's process could put a link at the name in a folder of
    // the user's; an administrator's own run has the Windows folder's.
    try {
        return Join(IsUserAnAdmin() ? AdministratorsLogFolder() : UsersTempFolder(), fileName);
    } catch (const OzError&) {
        return {}; // no Windows folder: no log
    }
}
