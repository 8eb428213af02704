#pragma once
// The uninstaller's window: one button in two phases. "Uninstall" removes the
// installation at once, without a further question; the button then reads
// "Finish" and closes the uninstaller. "Cancel" closes it before the removal.
#include "Forms.h"
#include "InstallLayout.h"
#include "StepLog.h"
#include "Switches.h"

#include <string>
#include <vector>

class TForm6 : public TForm {
public:
    TForm6();
    // The steps and their outcomes go to log as well.
    explicit TForm6(StepLog& log);

    void FormCreate() override;
    void FormShow() override;
    void BitBtn1Click();
    void BitBtn3Click();

    // False until the removal has run; decides what the main button does.
    bool UninstallDone = false;

    // The uninstaller's exit code (Switches.h): cancelled until the removal
    // runs, then done, or failed when the program folder stays or was refused.
    int ExitCode() const { return m_exitCode; }
    // The removal without a person: the window is never shown, a file that
    // another program holds open is deleted at the next restart. Returns the
    // exit code; what failed is in the log.
    int RemoveSilently();

protected:
    void Click(const std::string& name) override;

private:
    // False when no installation was found to remove (the reason is shown).
    bool RemoveInstallation();
    // Runs one removal step, logging its outcome; an error it throws is
    // shown (in a silent run: logged) and the next step runs all the same.
    template <typename Step> void RunStep(const char* name, Step&& step);
    bool RemoveProgramFolder(const InstallLayout& layout);

    StepLog m_noLog;
    StepLog& m_log;
    bool m_silent = false;
    bool m_failed = false;
    std::vector<std::string> m_scheduled; // deleted at the next restart, in a silent run
    int m_exitCode = kExitCancelled;
};

// Deletes the shell extensions' registrations (in the registry view of each),
// the settings and the entry in Windows' list of installed programs, each key
// with all its sub-keys. A missing key, or one the user may not delete, is
// passed over silently.
void RemoveRegistration(const InstallLayout& layout);
