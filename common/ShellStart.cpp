#include "ShellStart.h"

#include "Text.h"

#include <shellapi.h>

namespace {

ShellStarter g_systemStarter;
ShellStarter* g_starter = &g_systemStarter;

} // namespace

DWORD ShellStarter::Start(const ShellRequest& request)
{
    const std::wstring verb = Widen(request.verb);
    const std::wstring file = Widen(request.file);
    const std::wstring parameters = Widen(request.parameters);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = request.owner;
    execute.lpVerb = verb.empty() ? nullptr : verb.c_str();
    execute.lpFile = file.c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = request.show;
    if (ShellExecuteExW(&execute))
        return 0;
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_FILE_NOT_FOUND;
}

DWORD StartThroughShell(const ShellRequest& request)
{
    return g_starter->Start(request);
}

void SetShellStarter(ShellStarter* starter)
{
    g_starter = starter != nullptr ? starter : &g_systemStarter;
}
