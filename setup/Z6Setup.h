#pragma once
// The installer's window: one main button in two phases ("Setup" runs the
// installation, then "Finish" closes the installer and may start the main
// program), a Cancel button, the "Start Ozvik" box shown at the end, and the
// title label, whose click acts as the main button (also while that is
// disabled, which is how a halted installation is tried again). The steps
// are the Installation's; the window only shows their progress.
#include "Forms.h"
#include "Installation.h"
#include "InstallerUser.h"
#include "StepLog.h"
#include "Switches.h"

#include <cstdint>
#include <optional>
#include <string>

#include <vector>

// The installer window's controls by name, in its table's order.
struct TForm3Rows : TNoMenuItems {
    enum ControlId : int { Label2, CheckBox1, Label3, BitBtn3, BitBtn1 };
    static std::vector<TControlSpec> Controls();
};

class TForm3 : public TFormOf<TForm3Rows> {
public:
    // Without a log, as the tests make it.
    TForm3();
    // The steps and their outcomes go to log as well. packageSequence: as
    // Installation takes it.
    TForm3(StepLog& log, uint64_t packageSequence);

    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void BitBtn1Click();
    void BitBtn3Click();

    // The installer's exit code (Switches.h): cancelled until an installation
    // runs, failed while it runs or when it stopped, done when it completed.
    int ExitCode() const { return m_exitCode; }

protected:
    void Click(ControlId id) override;

private:
    void Install();
    void ShowFinished();

    uint64_t m_packageSequence;
    bool m_setupDone = false;
    bool m_installing = false;
    StepLog m_noLog;
    StepLog& m_log;
    const WindowUser m_user;
    // Made when the window is shown, which reads where the installation goes.
    std::optional<Installation> m_installation;
    int m_exitCode = kExitCancelled;
};

// Starts file through the shell (its default action) with parameters, not
// waited for. A failed start shows "<file> : Execution failed" in an error
// box; the result tells whether it started.
bool RunFile(HWND owner, const std::string& file, const std::string& parameters);
