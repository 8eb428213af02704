// The entry routine of setup.exe: the switches, then the installer's window
// and the message loop until it closes, or the installation without any window.
// The updater passes the sequence number of the package the installer came
// in, recorded once the installation has finished.
#include "InstallerRun.h"
#include "SystemDlls.h"
#include "Z6Setup.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LoadSystemDllsFromSystemFolderOnly();
    // The title stays the program's file name, as the error boxes show it.
    InstallerProgram program{"setup", "Ozvik-setup.log", nullptr, nullptr};
    program.runWindow = [](StepLog& log, const Switches& switches) {
        Application.Initialize();
        TForm3 form3(log, switches.packageSequence);
        form3.Create();
        Application.Run(form3);
        return form3.ExitCode();
    };
    program.runSilently = [](StepLog& log, const Switches& switches) {
        Application.Initialize();
        const SilentUser nobody;
        Installation installation(log, nobody, switches.packageSequence);
        return installation.ExitCode(installation.Run());
    };
    return RunInstallerProgram(program);
}
