#include "Uninstall.h"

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

#include <optional>
#include <vector>

namespace {

constexpr TColor kAqua = RGB(0, 255, 255);

const TFormSpec kForm6 = {
    "Form6",
    "Ozvik Uninstaller",
    419,
    144,
    kTeal,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Single,
    0,
    true,
    TPosition::ScreenCenter,
    // The layout gives the outer size; the client area above is what it
    // leaves inside the frame.
    425,
    169,
};

const TFontSpec kTitleFont = {L"Times New Roman", 32, DEFAULT_CHARSET, false, kYellow};
const TFontSpec kStatusFont = {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kAqua};
const TFontSpec kButtonFont = {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText};

// Both labels reach to the buttons' right edge: a label's text is drawn within
// its bounds, and the title and the status text are wider than the design
// sizes (231 and 41 pixels), which fitted labels that grow with their text.
// clang-format off
const std::vector<TControlSpec> kForm6Controls = {
//   name       kind                  parent   left top  w    h   text                 font          color         flags   tab hint     popup    ime
    {"Label2",  TControlKind::Label,  nullptr, 42,  16,  362, 36, "Ozvik Uninstaller", &kTitleFont,  kParentColor, cfNone, -1, nullptr, nullptr, nullptr},
    {"Label1",  TControlKind::Label,  nullptr, 57,  70,  347, 17, "",                  &kStatusFont, kParentColor, cfNone, -1, nullptr, nullptr, nullptr},
    {"BitBtn3", TControlKind::Button, nullptr, 216, 100, 89,  25, "Cancel",            &kButtonFont, kBtnFace,     cfNone, 1,  nullptr, nullptr, nullptr},
    {"BitBtn1", TControlKind::Button, nullptr, 315, 100, 89,  25, "Uninstall",         &kButtonFont, kBtnFace,     cfNone, 0,  nullptr, nullptr, nullptr},
};
// clang-format on

// Message table entries of the window.
constexpr int kUninstalledEntry = 7;
constexpr int kCancelEntry = 16;
constexpr int kFinishEntry = 20;
constexpr int kUninstallEntry = 22;
// The finished window's status when the program folder was refused.
constexpr const char* kNotUninstalled[] = {"Ozvik를 제거하지 않았습니다.", "Ozvik was not uninstalled."};

// The settings, under HKEY_LOCAL_MACHINE; "Software\Dorvex" stays.
constexpr const char* kSettingsKeys[] = {
    kSettingsKey,
    "Software\\Dorvex\\Ozvik",
};

// Deletes the shell extensions the layout takes away with the installation;
// one that cannot go (Explorer may hold it loaded) stays, unreported.
void RemoveShellExtensionFiles(const InstallLayout& layout)
{
    for (const ShellExtensionFile& extension : layout.ShellExtensions()) {
        if (extension.removedWithInstallation)
            DeleteFileW(Widen(layout.InShared(extension)).c_str());
    }
}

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

TForm6::TForm6()
    : TForm(kForm6, kForm6Controls)
    , m_log(m_noLog)
{ }

TForm6::TForm6(StepLog& log)
    : TForm(kForm6, kForm6Controls)
    , m_log(log)
{ }

void TForm6::FormCreate()
{
    InitMessages();
    Control("BitBtn1").SetCaption(Message(kUninstallEntry));
    Control("BitBtn3").SetCaption(Message(kCancelEntry));
}

void TForm6::FormShow()
{
    Control("Label1").SetCaption("");
    UninstallDone = false;
}

void TForm6::Click(const std::string& name)
{
    if (name == "BitBtn1")
        BitBtn1Click();
    else if (name == "BitBtn3")
        BitBtn3Click();
}

void TForm6::BitBtn1Click()
{
    if (UninstallDone) {
        Close();
        return;
    }
    EnableWindow(Control("BitBtn1").Handle(), FALSE);
    const bool found = RemoveInstallation();
    m_exitCode = m_failed ? kExitFailed : kExitDone;
    UninstallDone = true;
    Control("Label1").SetCaption(found ? Message(kUninstalledEntry) : kNotUninstalled[LanguageIndex]);
    EnableWindow(Control("BitBtn3").Handle(), FALSE);
    Control("BitBtn1").SetCaption(Message(kFinishEntry));
    EnableWindow(Control("BitBtn1").Handle(), TRUE);
}

void TForm6::BitBtn3Click()
{
    Close();
}

int TForm6::RemoveSilently()
{
    m_silent = true;
    RemoveInstallation();
    if (m_failed)
        return kExitFailed;
    return m_scheduled.empty() ? kExitDone : kExitRestartNeeded;
}

template <typename Step> void TForm6::RunStep(const char* name, Step&& step)
{
    try {
        m_log.Write(name, step() ? "done" : "failed");
    } catch (const std::exception& error) {
        m_failed = true;
        m_log.Write(name, std::string("failed: ") + error.what());
        if (!m_silent)
            Application.ShowError(error.what());
    }
}

bool TForm6::RemoveProgramFolder(const InstallLayout& layout)
{
    // A person is told what stays; a silent run has the system delete a file
    // that another program holds open at the next restart instead.
    const size_t scheduledBefore = m_scheduled.size();
    const bool removed = DeleteDirectory(layout.ProgramFolder(), m_silent ? &m_scheduled : nullptr);
    for (size_t i = scheduledBefore; i < m_scheduled.size(); ++i)
        m_log.Write("in use, deleted at the next restart", m_scheduled[i]);
    if (removed)
        return true;
    m_failed = true;
    Dialogs().MessageDlg(GetActiveWindow(), "Cant not remove " + layout.ProgramFolder(), "Error", MB_OK | MB_ICONERROR);
    return false;
}

bool TForm6::RemoveInstallation()
{
    // The steps, in order. Each is best-effort: it reports its own failures
    // (or passes them over, as noted) and the next step runs whatever it left,
    // so the window always reaches its finished state. An unexpected error is
    // shown in the error box and does not stop the list either. The layout
    // is read first: the settings it is recorded in go with the registration.
    // A program folder that is no installation of Ozvik stops the list before
    // anything is removed: the registrations, the shortcuts and the entry in
    // the list of installed programs stay with the record, so that the user
    // sees the uninstaller refused, and an installation over it can repair
    // the record and be removed then.
    std::optional<InstallLayout> layout;
    RunStep("installation found", [&layout] {
        const InstallLayout installed = InstalledLayout();
        if (const std::string refusal = ProgramFolderRefusal(installed.ProgramFolder()); !refusal.empty())
            throw OzError(refusal);
        layout = installed;
        return true;
    });
    if (!layout)
        return false;
    RunStep("registrations", [&layout] { // passed over silently
        RemoveRegistration(*layout);
        return true;
    });
    RunStep("program folder", [this, &layout] { return RemoveProgramFolder(*layout); }); // shown in boxes
    RunStep("shell extension files", [&layout] { // passed over silently
        RemoveShellExtensionFiles(*layout);
        return true;
    });
    RunStep("shortcuts", [this] { // passed over silently
        DeleteShortcuts(Handle());
        return true;
    });
    return true;
}
