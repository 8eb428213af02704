// The entry routine of setup.exe: the application, the installer's window,
// and the message loop until the window closes.
#include "Z6Setup.h"

#include <windows.h>

#include <exception>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Handlers report their own errors; what reaches here means the window
    // could not be made at all.
    int exitCode = 0;
    try {
        // The title stays the program's file name, as the error boxes show it.
        Application.Initialize();
        TForm3 form3;
        form3.Create();
        Application.Run(form3);
    } catch (const std::exception& error) {
        Application.ShowError(error.what());
        exitCode = 1;
    }
    Application.Shutdown();
    return exitCode;
}
