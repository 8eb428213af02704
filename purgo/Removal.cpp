#include "Removal.h"

#include "Dialogs.h"
#include "OzError.h"
#include "OzLang.h"
#include "ProgramFolderCheck.h"
#include "Registry.h"
#include "ShellExtensionKeys.h"
#include "Text.h"
#include "UninstallEntry.h"
#include "Z6.h"
#include "ozshlobj.h"
#include "xDelDir.h"

namespace {

// The settings, under HKEY_LOCAL_MACHINE; "Software\Dorvex" stays.
constexpr const char* kSettingsKeys[] = {
    kSettingsKey,
    "Software\\Dorvex\\Ozvik",
};

} // namespace

void RemoveRegistration(const InstallLayout& layout)
{
    for (const ShellExtensionFile& extension : layout.ShellExtensions()) {
        for (const char* key : kShellExtensionKeys) // below HKEY_CLASSES_ROOT
            RegistryKey::DeleteTree(HKEY_CLASSES_ROOT, key, RegistryViewFlag(extension.view));
    }
    for (const char* key : kSettingsKeys)
        RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, key);
    RemoveUninstallEntry();
}

// The steps, in order. The installation is found first: the settings it is
// recorded in go with the registrations. A program folder that is no
// installation of Ozvik stops the list there, before anything is removed: the
// registrations, the shortcuts and the entry in the list of installed
// programs stay with the record, so that the user sees the uninstaller
// refused, and an installation over it can repair the record and be removed
// then. The other steps are best-effort: each reports its own failures (or
// passes them over, as noted) and the next step runs whatever it left, so the
// window always reaches its finished state; an unexpected error is shown and
// does not stop the list either.
const Step<Removal> Removal::kSteps[] = {
    {"installation found", StepPolicy::Fatal, &Removal::FindInstallation},
    {"registrations", StepPolicy::BestEffort, &Removal::RemoveRegistrations}, // passed over silently
    {"program folder", StepPolicy::BestEffort, &Removal::RemoveProgramFolder}, // shown in boxes
    {"shell extension files", StepPolicy::BestEffort, &Removal::RemoveShellExtensionFiles}, // passed over silently
    {"shortcuts", StepPolicy::BestEffort, &Removal::RemoveShortcuts}, // passed over silently
};

Removal::Removal(StepLog& log, const InstallerUser& user)
    : m_log(log)
    , m_user(user)
{
    InitMessages(); // a refusal is said in the run's language
}

RunResult Removal::Run()
{
    return StepRunner(m_log, m_user).Run(*this, kSteps);
}

bool Removal::FindInstallation()
{
    const InstallLayout installed = InstalledLayout();
    if (const std::string refusal = ProgramFolderRefusal(installed.ProgramFolder()); !refusal.empty())
        throw OzError(refusal);
    m_layout = installed;
    return true;
}

bool Removal::RemoveRegistrations()
{
    RemoveRegistration(*m_layout);
    return true;
}

bool Removal::RemoveProgramFolder()
{
    // A person is told what stays; a silent run has the system delete a file
    // that another program holds open at the next restart instead.
    const size_t scheduledBefore = m_scheduled.size();
    const bool removed = DeleteDirectory(m_layout->ProgramFolder(), m_user.Attended() ? nullptr : &m_scheduled);
    for (size_t i = scheduledBefore; i < m_scheduled.size(); ++i)
        m_log.Write("in use, deleted at the next restart", m_scheduled[i]);
    if (removed)
        return true;
    Dialogs().MessageDlg(
        GetActiveWindow(), "Cant not remove " + m_layout->ProgramFolder(), "Error", MB_OK | MB_ICONERROR);
    return false;
}

// Deletes the shell extensions the layout takes away with the installation;
// one that cannot go (Explorer may hold it loaded) stays, unreported.
bool Removal::RemoveShellExtensionFiles()
{
    for (const ShellExtensionFile& extension : m_layout->ShellExtensions()) {
        if (extension.removedWithInstallation)
            DeleteFileW(Widen(m_layout->InShared(extension)).c_str());
    }
    return true;
}

bool Removal::RemoveShortcuts()
{
    DeleteShortcuts(m_user.Owner());
    return true;
}
