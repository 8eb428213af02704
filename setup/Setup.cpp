// The entry routine of setup.exe: the application, the installer's window,
// and the message loop until the window closes.
#include "Z6Setup.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return Application.RunProgram([] {
        // The title stays the program's file name, as the error boxes show it.
        Application.Initialize();
        TForm3 form3;
        form3.Create();
        Application.Run(form3);
    });
}
