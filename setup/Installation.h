#pragma once
// The installation: a table of named steps (StepRunner.h) with the state they
// share, free of any window. The installer's window runs it when Setup is
// pressed (again after a halt); a silent run makes no window and runs it alone.
#include "InstallLayout.h"
#include "InstallerUser.h"
#include "StepLog.h"
#include "StepRunner.h"
#include "Z6.h"

#include <cstdint>
#include <string>
#include <vector>

class Installation {
public:
    // The layout is read now. packageSequence: the sequence number of the
    // update package this installer came in (0 when the updater did not start
    // it), recorded once the installation has finished.
    Installation(StepLog& log, const InstallerUser& user, uint64_t packageSequence);

    // Runs every step in order, from the first.
    RunResult Run();
    // The installer's exit code (Switches.h) after a run that ended with result.
    int ExitCode(const RunResult& result) const { return ExitCodeOf(result, m_restartNeeded); }
    const InstallLayout& Layout() const { return m_layout; }

private:
    static const Step<Installation> kSteps[];

    // Copies as CopyMatchingFiles does; in a silent run a target in use is
    // replaced at the next restart instead, and that is logged.
    bool CopyFiles(const std::string& sourceFolder, const std::string& targetFolder, const std::string& pattern,
        std::string& failedFile);
    bool CheckPackage();
    bool MakeProgramFolder();
    bool MakeSharedFolder();
    bool CopyPackage();
    bool RecordProgramPath();
    bool CopyShellExtension();
    bool CopyUninstaller();
    bool RegisterContextMenu();
    bool InstallSystemControls();
    bool RecordPackageName();
    bool StampUpdateChecks();
    bool RecordUninstallEntry();
    bool MakeShortcuts();
    bool RecordPackageSequence();
    // Tells which file could not be replaced; the step then abandons.
    void ReportFailedCopy(const std::string& file) const;

    StepLog& m_log;
    const InstallerUser& m_user;
    InstallLayout m_layout;
    std::string m_packageFolder;
    uint64_t m_packageSequence;
    TZ6 m_store;
    bool m_restartNeeded = false;
};

// Copies every file (not folder) of sourceFolder whose name matches pattern
// into targetFolder, replacing files of the same name, in the order the file
// system lists them. True when all copies succeeded or nothing matched; at the
// first copy that fails, false with failedFile set to the target path (files
// copied before it stay). With scheduled given, a target held open by a
// running program is not failed: the new file is put beside it and the system
// is told to move it over the old one at the next restart (which needs
// administrator rights); the target is added to scheduled.
bool CopyMatchingFiles(const std::string& sourceFolder, const std::string& targetFolder, const std::string& pattern,
    std::string& failedFile, std::vector<std::string>* scheduled = nullptr);

// Whether two folder paths name the same folder as Windows compares them:
// made absolute, long names, no trailing separator, letter case ignored.
bool IsSameFolder(const std::string& a, const std::string& b);

// The first line of a text file, without its line end; empty for an empty
// file. Throws OzError with the system's text when the file cannot be read.
std::string ReadFirstLine(const std::string& path);
