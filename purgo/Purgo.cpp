// The entry routine of Purgo.exe: the switches, then the uninstaller's window
// and the message loop until it closes, or the removal without any window.
#include "InstallerRun.h"
#include "SystemDlls.h"
#include "Uninstall.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LoadSystemDllsFromSystemFolderOnly();
    // The default error box is captioned with the program's file name.
    Application.SetTitle("Purgo");
    InstallerProgram program{"Purgo", "Ozvik-uninstall.log", nullptr, nullptr};
    program.runWindow = [](StepLog& log, const Switches&) {
        Application.Initialize();
        TForm6 form6(log);
        form6.Create();
        Application.Run(form6);
        return form6.ExitCode();
    };
    program.runSilently = [](StepLog& log, const Switches&) {
        Application.Initialize();
        const SilentUser nobody;
        Removal removal(log, nobody);
        return removal.ExitCode(removal.Run());
    };
    return RunInstallerProgram(program);
}
