// The entry routine of Ozvik.exe: splash, application, main window, about
// box, the splash's wait, then the message loop until the main window closes.
#include "About.h"
#include "Main.h"
#include "ScanTarget.h"
#include "Splashfm.h"

#include <windows.h>

#include <exception>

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
    // Handlers report their own errors; what reaches here means a window
    // could not be made at all.
    int exitCode = 0;
    try {
        RunProgram();
    } catch (const std::exception& error) {
        Application.ShowError(error.what());
        exitCode = 1;
    }
    // The forms are gone with RunProgram; COM and the browser host go now,
    // not in the static destructors after WinMain.
    Application.Shutdown();
    return exitCode;
}
