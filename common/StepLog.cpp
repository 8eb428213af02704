/*
 * Keeps one log file open for the object's lifetime and appends each step to it; without a file,
 * every write is a silent no-op.
 */
#include "StepLog.h"

#include "Text.h"

StepLog::StepLog(const std::string& path)
{
    if (path.empty())
        return;
    // Shared for reading: a person or a tool may watch the log while it grows.
    m_file = KernelHandle(CreateFileW(
        Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // If the system gives no folder, length is 0 and the result is the bare file name, relative to
    // the current directory.
    std::string path = Narrow(std::wstring(folder, length));
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + fileName;
}
