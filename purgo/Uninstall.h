#pragma once
// The uninstaller's window: one button in two phases. "Uninstall" removes the
// installation at once, without a further question; the button then reads
// "Finish" and closes the uninstaller. "Cancel" closes it before the removal.
#include "Forms.h"
#include "InstallLayout.h"

class TForm6 : public TForm {
public:
    TForm6();

    void FormCreate() override;
    void FormShow() override;
    void BitBtn1Click();
    void BitBtn3Click();

    // False until the removal has run; decides what the main button does.
    bool UninstallDone = false;

protected:
    void Click(const std::string& name) override;

private:
    void RemoveInstallation();
};

// Deletes the shell extensions' registrations (in the registry view of each)
// and the settings, each key with all its sub-keys. A missing key, or one the
// user may not delete, is passed over silently.
void RemoveRegistration(const InstallLayout& layout);
