#pragma once
// The removal of an installation: a table of named steps (StepRunner.h) with
// the state they share, free of any window. The uninstaller's window runs it
// when Uninstall is pressed; a silent run makes no window and runs it alone.
#include "InstallLayout.h"
#include "InstallerUser.h"
#include "StepLog.h"
#include "StepRunner.h"

#include <optional>
#include <string>
#include <vector>

class Removal {
public:
    Removal(StepLog& log, const InstallerUser& user);

    RunResult Run();
    // False after a run that found no installation to remove (the reason was told).
    bool FoundInstallation() const { return m_layout.has_value(); }
    // The uninstaller's exit code (Switches.h) after a run that ended with result.
    int ExitCode(const RunResult& result) const { return ExitCodeOf(result, !m_scheduled.empty()); }

private:
    static const Step<Removal> kSteps[];

    bool FindInstallation();
    bool RemoveRegistrations();
    bool RemoveProgramFolder();
    bool RemoveShellExtensionFiles();
    bool RemoveShortcuts();

    StepLog& m_log;
    const InstallerUser& m_user;
    // The installation the record names, once it is found and accepted.
    std::optional<InstallLayout> m_layout;
    std::vector<std::string> m_scheduled; // deleted at the next restart, in a silent run
};

// Deletes the shell extensions' registrations (in the registry view of each),
// the settings and the entry in Windows' list of installed programs, each key
// with all its sub-keys. A missing key, or one the user may not delete, is
// passed over silently.
void RemoveRegistration(const InstallLayout& layout);
