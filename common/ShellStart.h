#pragma once
// Starting a program, or opening a file, through the shell, behind one seam:
// the programs ask the shell; a test installs its own starter to see the
// requests without anything being started.
#include <windows.h>

#include <string>

struct ShellRequest {
    HWND owner; // the window the shell's prompts belong to
    std::string verb; // empty: the file's default verb
    std::string file;
    std::string parameters;
    int show; // an SW_ value
};

class ShellStarter {
public:
    virtual ~ShellStarter() = default;
    // Through the shell, not CreateProcess: a program's manifest may ask for
    // elevation, which only the shell can arrange. The shell shows no failure
    // box of its own (the caller says it, in the user's language) and is done
    // with the request on return, so a DLL or a program about to end may ask.
    // Returns 0 when the shell started it, otherwise the system's error code.
    virtual DWORD Start(const ShellRequest& request);
};

// Asks the starter in use (the shell's unless a test installed another).
DWORD StartThroughShell(const ShellRequest& request);
// Installs a starter (null puts the shell's back). The caller keeps ownership.
void SetShellStarter(ShellStarter* starter);
