// A stand-in for a program that records how it was started: it appends its
// command line (UTF-8, one line) to the file that OZVIK_RECORD_FILE names,
// then ends.
#include "Text.h"

#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t record[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"OZVIK_RECORD_FILE", record, MAX_PATH) == 0)
        return 1;
    const HANDLE file
        = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const std::string line = Narrow(GetCommandLineW()) + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
