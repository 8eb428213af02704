// The entry routine of Purgo.exe: the application, the uninstaller's window,
// then the message loop until the window closes.
#include "Uninstall.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return Application.RunProgram([] {
        Application.Initialize();
        // The default error box is captioned with the program's file name.
        Application.SetTitle("Purgo");
        TForm6 form6;
        form6.Create();
        Application.Run(form6);
    });
}
