// The entry routine of Ozvik.exe: splash, application, main window, about
// box, the splash's wait, then the message loop until the main window closes.
#include "About.h"
#include "Main.h"
#include "ScanTarget.h"
#include "Splashfm.h"
#include "SystemDlls.h"

#include <windows.h>

namespace {

void RunProgram()
{
    TSplash splash;
    splash.Create();
    ShowWindow(splash.Handle(), SW_SHOW);
    UpdateWindow(splash.Handle());

    Application.Initialize();
    Application.SetTitle("Ozvik");

    TForm1 form1(ProgramArguments(GetCommandLineW()));
    form1.Create();
    TAboutBox aboutBox;
    aboutBox.Create();

    // The splash waits 2000 ms in its close event, then goes.
    splash.Close();

    Application.Run(form1);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LoadSystemDllsFromSystemFolderOnly();
    return Application.RunProgram(RunProgram);
}
