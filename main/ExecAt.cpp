/*
 * Hands CreateProcessW the wanted window rectangle through STARTUPINFOW, after widening both
 * texts.
 */
#include "ExecAt.h"

#include "Handles.h"
#include "Text.h"

#include <windows.h>

bool LaunchAt(const std::string& executable, const std::string& commandLine, uint16_t x, uint16_t y, uint16_t width,
    uint16_t height)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwX = x;
    startup.dwY = y;
    startup.dwXSize = width;
    startup.dwYSize = height;
    // The system ignores the position and size members unless these flags are set.
    startup.dwFlags = STARTF_USEPOSITION | STARTF_USESIZE;
    PROCESS_INFORMATION process{};
    const std::wstring application = Widen(executable);
    std::wstring line = Widen(commandLine); // CreateProcessW may write into its command line
    const BOOL created = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process);
    if (!created)
        return false;
    // CreateProcessW leaves closing both handles to its caller; closing them does not end the new
    // process.
    const KernelHandle processHandle(process.hProcess);
    const KernelHandle threadHandle(process.hThread);
    return true;
}
