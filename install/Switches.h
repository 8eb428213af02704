#pragma once
// The command line of the installer and the uninstaller, and the exit codes
// they report: those of Windows Installer, which deployment tools read.
//
//   /S          silent: no window and no box; the outcome is the exit code
//               and the log
//   /LOG=path   the log's path (UTF-8, one line per step)
//   /?          a box listing the switches (in window mode)
//
// Switches are matched without regard to letter case and begin with "/" or "-".
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kSilentSwitch[] = "/S";

// The exit codes, the same in window and silent mode.
inline constexpr int kExitDone = 0;
inline constexpr int kExitBadSwitch = 87; // ERROR_INVALID_PARAMETER
inline constexpr int kExitCancelled = 1602; // ERROR_INSTALL_USEREXIT, window mode only
inline constexpr int kExitFailed = 1603; // ERROR_INSTALL_FAILURE
inline constexpr int kExitRestartNeeded = 3010; // ERROR_SUCCESS_REBOOT_REQUIRED

struct Switches {
    bool silent = false;
    bool help = false;
    std::string logPath; // empty: no /LOG given
    // The updater's /sequence:N (PackageSequence.h): the sequence number of
    // the update package the installer came in; 0 when none is given.
    uint64_t packageSequence = 0;
    std::string unknown; // the first argument that is no switch of ours; empty when all are
};

// Reads the arguments after the program's own name.
Switches ParseSwitches(const std::vector<std::string>& arguments);

// The text of the /? box.
std::string SwitchesHelpText(const std::string& program);

#ifdef _WIN32
// This process's arguments after the program's own name, split as the
// system's runtime splits them.
std::vector<std::string> CommandLineArguments();
#endif
