#pragma once
// The uninstaller's window: one button in two phases. "Uninstall" removes the
// installation at once, without a further question; the button then reads
// "Finish" and closes the uninstaller. "Cancel" closes it before the removal.
// The steps are the Removal's; the window only shows its outcome.
#include "Forms.h"
#include "InstallerUser.h"
#include "Removal.h"
#include "StepLog.h"
#include "Switches.h"

#include <string>

#include <vector>

// The uninstaller window's controls by name, in its table's order.
struct TForm6Rows : TNoMenuItems {
    enum ControlId : int { Label2, Label1, BitBtn3, BitBtn1 };
    static const std::vector<TControlSpec> kControls;
};

class TForm6 : public TFormOf<TForm6Rows> {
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

protected:
    void Click(ControlId id) override;

private:
    StepLog m_noLog;
    StepLog& m_log;
    const WindowUser m_user;
    int m_exitCode = kExitCancelled;
};
