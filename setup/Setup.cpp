// The entry routine of setup.exe: the application, the installer's window
// (told the sequence number of the package it came in when the updater
// started it), and the message loop until the window closes.
#include "PackageSequence.h"
#include "Z6Setup.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The arguments after the program's name, as the runtime split them.
std::vector<std::string> Arguments()
{
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc; ++i)
        arguments.emplace_back(__argv[i]);
    return arguments;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return Application.RunProgram([] {
        // The title stays the program's file name, as the error boxes show it.
        Application.Initialize();
        TForm3 form3(SequenceFromArguments(Arguments()));
        form3.Create();
        Application.Run(form3);
    });
}
