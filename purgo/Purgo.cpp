// The entry routine of Purgo.exe: the application, the uninstaller's window,
// then the message loop until the window closes.
#include "Uninstall.h"

#include <windows.h>

#include <exception>

namespace {

void RunProgram()
{
    Application.Initialize();
    // The default error box is captioned with the program's file name.
    Application.SetTitle("Purgo");
    TForm6 form6;
    form6.Create();
    Application.Run(form6);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Handlers report their own errors; what reaches here means the window
    // could not be made at all.
    int exitCode = 0;
    try {
        RunProgram();
    } catch (const std::exception& error) {
        Application.ShowError(error.what());
        exitCode = 1;
    }
    Application.Shutdown();
    return exitCode;
}
