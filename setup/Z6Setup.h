#pragma once
// The installer's window: one main button in two phases ("Setup" runs the
// installation steps, then "Finish" closes the installer and may start the
// main program), a Cancel button, the "Start Ozvik" box shown at the end, and
// the title label, whose click acts as the main button (also while that is
// disabled, which is how a halted installation is tried again).
#include "Forms.h"
#include "InstallLayout.h"
#include "StepLog.h"
#include "Switches.h"
#include "Z6.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TForm3 : public TForm {
public:
    // Without a log, as the tests make it.
    TForm3();
    // The steps and their outcomes go to log as well. packageSequence: the
    // sequence number of the update package this installer came in (0 when
    // the updater did not start it), recorded once the installation has
    // finished.
    TForm3(StepLog& log, uint64_t packageSequence);

    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void BitBtn1Click();
    void BitBtn3Click();

    bool SetupDone() const { return m_setupDone; }
    // The installer's exit code (Switches.h): cancelled until an installation
    // runs, failed while it runs or when it stopped, done when it completed.
    int ExitCode() const { return m_exitCode; }
    // The installation without a person: the window is never shown, the
    // "Start Ozvik" box counts as unticked, a file in use is replaced at the
    // next restart. Returns the exit code; a step that failed is in the log.
    int InstallSilently();

protected:
    void Click(const std::string& name) override;

private:
    // What a step leaves the installation with. A step that cannot go on
    // for a reason the user can put right (a folder, a registry value)
    // throws OzError instead: the window shows it and stays, halted.
    enum class StepOutcome {
        Done,
        Abandoned, // a file could not be copied; the user was told, the installer closes
    };
    struct InstallStep {
        StepOutcome (TForm3::*run)();
        const char* name; // as the log names it
    };
    static const InstallStep kInstallSteps[];

    void Install();
    // Runs every step in order, logging each; stops at an abandoning step
    // and passes on what a step throws.
    StepOutcome RunSteps();
    // Copies as CopyMatchingFiles does; in a silent run a target in use is
    // replaced at the next restart instead, and that is logged.
    bool CopyFiles(const std::string& sourceFolder, const std::string& targetFolder, const std::string& pattern,
        std::string& failedFile);
    StepOutcome CheckPackage();
    StepOutcome MakeProgramFolder();
    StepOutcome MakeSharedFolder();
    StepOutcome CopyPackage();
    StepOutcome RecordProgramPath();
    StepOutcome CopyShellExtension();
    StepOutcome CopyUninstaller();
    StepOutcome RegisterContextMenu();
    StepOutcome InstallSystemControls();
    StepOutcome RecordPackageName();
    StepOutcome StampUpdateChecks();
    StepOutcome RecordUninstallEntry();
    StepOutcome MakeShortcuts();
    StepOutcome RecordPackageSequence();
    void ShowFinished();
    // Tells which file could not be replaced; the caller then abandons.
    void ReportFailedCopy(const std::string& file);

    // Where this installation goes; read when the window is shown.
    std::optional<InstallLayout> m_layout;
    std::string m_packageFolder;
    uint64_t m_packageSequence;
    bool m_setupDone = false;
    bool m_installing = false;
    std::optional<TZ6> m_store;
    StepLog m_noLog;
    StepLog& m_log;
    bool m_silent = false;
    bool m_restartNeeded = false;
    int m_exitCode = kExitCancelled;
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

// Starts file through the shell (its default action) with parameters, not
// waited for. A failed start shows "<file> : Execution failed" in an error
// box; the result tells whether it started.
bool RunFile(HWND owner, const std::string& file, const std::string& parameters);

// Whether two folder paths name the same folder as Windows compares them:
// made absolute, long names, no trailing separator, letter case ignored.
bool IsSameFolder(const std::string& a, const std::string& b);

// The first line of a text file, without its line end; empty for an empty
// file. Throws OzError with the system's text when the file cannot be read.
std::string ReadFirstLine(const std::string& path);
