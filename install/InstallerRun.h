#pragma once
// How the installer and the uninstaller run from WinMain: their switches
// (Switches.h), their log, and the exit code that reports the outcome in
// either mode. In silent mode no window is shown and every message box a
// step would show is written to the log instead and taken as answered with OK.
// A /LOG file that cannot be made safely (StepLog.h) ends the run before it
// does anything, with the failed exit code: the window says why in a box, a
// silent run in the default log.
#include "StepLog.h"
#include "Switches.h"

#include <functional>

struct InstallerProgram {
    const char* name; // the /? box's title and the program the list names
    const char* defaultLogFile; // the silent run's log without /LOG (DefaultLogPath)
    // Each runs with the switches read from the command line and returns the
    // exit code: runWindow shows the program's window, runSilently runs its
    // steps without any (InstallerUser.h).
    std::function<int(StepLog&, const Switches&)> runWindow;
    std::function<int(StepLog&, const Switches&)> runSilently;
};

// The program's life; returns the process's exit code.
int RunInstallerProgram(const InstallerProgram& program);
