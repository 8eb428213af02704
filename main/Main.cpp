#include "Main.h"

#include "BuildSettings.h"

#include "Dialogs.h"
#include "ExecAt.h"
#include "Files.h"
#include "FlagScope.h"
#include "FolderBox.h"
#include "Handles.h"
#include "InstallLayout.h"
#include "OzError.h"
#include "OzLang.h"
#include "Percent.h"
#include "ScanTarget.h"
#include "ScanTexts.h"
#include "ShellStart.h"
#include "SysUtils.h"
#include "Text.h"
#include "UnpackTexts.h"
#include "Unzip.h"
#include "UpdateTexts.h"
#include "ZipSystem.h"
#include "ZipUnit.h"

TForm1* Form1 = nullptr;

namespace {

const TFontSpec kKoreanSans = {L"MS Sans Serif", 12, HANGEUL_CHARSET, false, kWindowText};
const TFontSpec kKoreanSansBlack = {L"MS Sans Serif", 12, HANGEUL_CHARSET, false, kBlack};
const TFontSpec kGulim = {L"굴림", 12, HANGEUL_CHARSET, false, kWindowText};
const TFontSpec kMenuLabel = {L"Times New Roman", 12, DEFAULT_CHARSET, true, kYellow};

const TFormSpec kForm1 = {
    "Form1",
    "Ozvik",
    508,
    226,
    kTeal,
    {L"MS Sans Serif", 11, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Single,
    4,
    true,
    TPosition::Default,
};

// The maker's notice after the product name on Label2, the same in both languages.
constexpr char kLabel2Text[] = "Ozvik    ©Dorvex";

} // namespace

// clang-format off
const std::vector<TControlSpec> TForm1Rows::kControls = {
//   id              name              kind                       parent        left top  w    h    text                   font               color         flags                       tab hint          popup       ime
    {WebBrowser1,    "WebBrowser1",    TControlKind::Browser,     kNoParent,    0,   0,   508, 100, nullptr,               nullptr,           kParentColor, cfNone,                     7,  nullptr,      kNoMenu,    nullptr},
    {Panel1,         "Panel1",         TControlKind::Panel,       kNoParent,    0,   103, 377, 72,  "",                    &kKoreanSans,      kBtnFace,     cfNone,                     1,  nullptr,      kNoMenu,    nullptr},
    {BitBtn1,        "BitBtn1",        TControlKind::Button,      Panel1,       199, 6,   97,  20,  "Select Folder",       &kKoreanSansBlack, kBtnFace,     cfDefault,                  0,  nullptr,      kNoMenu,    nullptr},
    {Edit1,          "Edit1",          TControlKind::Edit,        Panel1,       10,  30,  352, 20,  "c:\\",                nullptr,           kWindowColor, cfNone,                     1,  nullptr,      kNoMenu,    L"한국어(한글)"},
    {CheckBoxSubdir, "CheckBoxSubdir", TControlKind::CheckBox,    Panel1,       10,  52,  167, 18,  "Scan Subdirectories", nullptr,           kParentColor, cfChecked,                  2,  nullptr,      kNoMenu,    nullptr},
    {PanelOptions,   "PanelOptions",   TControlKind::Panel,       kNoParent,    0,   177, 377, 25,  "",                    &kKoreanSans,      kBtnFace,     cfNone,                     0,  nullptr,      kNoMenu,    nullptr},
    {CheckBoxAll,    "CheckBoxAll",    TControlKind::CheckBox,    PanelOptions, 10,  4,   127, 17,  "Scan All Files",      &kGulim,           kParentColor, cfChecked,                  0,  nullptr,      kNoMenu,    nullptr},
    {CheckBoxU,      "CheckBoxU",      TControlKind::CheckBox,    PanelOptions, 189, 4,   148, 17,  "Cure Without Dialog", nullptr,           kParentColor, cfNone,                     1,  nullptr,      kNoMenu,    nullptr},
    {BitBtnStart,    "BitBtnStart",    TControlKind::Button,      kNoParent,    393, 120, 105, 24,  "Start",               &kKoreanSans,      kBtnFace,     cfNone,                     2,  nullptr,      kNoMenu,    nullptr},
    {BitBtnClose,    "BitBtnClose",    TControlKind::Button,      kNoParent,    393, 152, 105, 24,  "Close",               &kKoreanSans,      kBtnFace,     cfNone,                     3,  nullptr,      kNoMenu,    nullptr},
    {Label2,         "Label2",         TControlKind::Label,       kNoParent,    393, 187, 94,  15,  kLabel2Text,           &kMenuLabel,       kParentColor, cfCentered | cfTransparent, -1, "Ozvik Menu", PopupMenu1, nullptr},
    {Panel2,         "Panel2",         TControlKind::Panel,       kNoParent,    0,   205, 377, 21,  "Panel2",              nullptr,           kBtnFace,     cfHidden,                   -1, nullptr,      kNoMenu,    nullptr},
    {ProgressBar1,   "ProgressBar1",   TControlKind::ProgressBar, Panel2,       3,   3,   371, 15,  nullptr,               nullptr,           kParentColor, cfHidden | cfSmooth,        -1, nullptr,      kNoMenu,    nullptr},
};
// clang-format on

const std::vector<TMenuItemSpec> TForm1Rows::kMenuItems = {
    {a1, PopupMenu1, "a1", "&File"},
    {Exit1, PopupMenu1, "Exit1", "E&xit"},
};

namespace {

// Controls and menu items that take their text from the message table.
struct ControlText {
    TForm1::ControlId control;
    MessageId entry;
};
constexpr ControlText kControlTexts[] = {
    {TForm1::BitBtn1, MessageId::SelectFolder},
    {TForm1::BitBtnStart, MessageId::Start},
    {TForm1::BitBtnClose, MessageId::Close},
    {TForm1::CheckBoxSubdir, MessageId::ScanSubdirectories},
    {TForm1::CheckBoxAll, MessageId::ScanAllFiles},
    {TForm1::CheckBoxU, MessageId::CureWithoutDialog},
};
struct MenuItemText {
    TForm1::MenuItemId item;
    MessageId entry;
};
constexpr MenuItemText kMenuTexts[] = {{TForm1::a1, MessageId::MenuFile}, {TForm1::Exit1, MessageId::MenuClose}};

// The option boxes and the settings values that keep them, in reading order.
struct OptionSetting {
    const char* value;
    TForm1::ControlId control;
};
constexpr OptionSetting kOptionSettings[] = {
    {"ChkSubdir", TForm1::CheckBoxSubdir},
    {"ChkAll", TForm1::CheckBoxAll},
    {"ChkU", TForm1::CheckBoxU},
};

constexpr char kRequestTimeout[] = "RequestTimeout";

// A folder of the installation, made at start where it is missing; the main
// window's error names it in its own words.
void EnsureInstallationFolder(const std::string& folder)
{
    if (!MakeFolderIfMissing(folder))
        throw OzError("Cannot create " + folder);
}

// Whether the folder search lists path as a link (a junction or a symbolic
// link), as it lists the link itself.
bool IsListedAsLink(const std::wstring& path)
{
    WIN32_FIND_DATAW found{};
    const FindHandle search(FindFirstFileW(path.c_str(), &found));
    return search && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The folder a scan target's archive is unpacked into is one this run makes.
// Beside an archive (a public folder, a USB drive, a share) anyone may have
// put a folder of that name, or a link there to a system folder, and Ozvik
// unpacks with the highest rights its user has. Once made it is held until the
// engine has been started on it: while held it can be neither renamed nor
// removed on Windows, so nothing takes its place (and the scan is not started
// where something did), and the extraction creates nothing below it through
// a link (ZipTarget).
//
// The unpacking keeps those rights rather than taking the user's own
// unelevated ones (the linked token) for its thread: the extraction pumps
// messages, and the handlers that run in the middle of it on the same thread
// (the updater's, which writes the program folder and HKLM; the settings)
// need them, so every pump and box would have to drop and take the token
// again, and one missed place would break an update or the settings in the
// middle of their work; Wine has no such token to test it with. Nor does it
// give the fresh folder a protected access list while it is written: folders
// beside archives are often on FAT drives and shares, which keep no access
// lists, and handing the rights back would be a write over the whole tree.
// The link checks hold on every file system, and for the updater's
// unpackings too.
void MakeArchiveFolder(const std::string& archive, const std::string& folder, std::optional<ZipTarget>& held)
{
    const std::wstring path = Widen(folder);
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            throw OzError(ArchiveFolderRefusedText(archive, folder, FolderNotMadeText(SystemErrorText(error))));
        throw OzError(
            ArchiveFolderRefusedText(archive, folder, IsListedAsLink(path) ? FolderIsLinkText() : FolderExistsText()));
    }
    // Made, and then found elsewhere than its name says: something took its place.
    held.emplace(folder.c_str());
    if (!held->IsOpen())
        throw OzError(ArchiveFolderRefusedText(archive, folder, FolderIsLinkText()));
}

std::string CurrentFolder()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    folder.resize(GetCurrentDirectoryW(length, folder.data()));
    return Narrow(folder);
}

// The extraction's message pump is the application's own while an unpacking
// runs: the same dialog keys, and the end of the program met in the middle of
// it ends the message loop as it would anywhere else. The clock stays the
// system's, and so does the key poll, which asks for the abort key alone:
// the window closed in the middle abandons the unpacking as that key does.
class ApplicationZipUi : public ZipUi {
public:
    explicit ApplicationZipUi(const TForm& form)
        : m_form(form)
        , m_system(SetZipUi(this))
    { }
    ~ApplicationZipUi() override { SetZipUi(m_system); }
    ApplicationZipUi(const ApplicationZipUi&) = delete;
    ApplicationZipUi& operator=(const ApplicationZipUi&) = delete;

    void DispatchPendingMessages() override { Application.ProcessMessages(); }
    bool IsKeyDown(int32_t virtualKey) override { return !m_form.IsOpen() || m_system->IsKeyDown(virtualKey); }
    uint32_t TickCount() override { return m_system->TickCount(); }

private:
    const TForm& m_form;
    ZipUi* m_system;
};

} // namespace

std::string AdPageUrl()
{
    return std::string("http://") + kPublisherHost + "/mebrun/ad/ad.html";
}

bool TopAtScreenEdge(int screenHeight)
{
    return screenHeight < 360;
}

std::string ZipPathArgument(const std::string& path)
{
    const std::wstring wide = Widen(path);
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(
        CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    std::string converted(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), converted.data(),
        length, nullptr, &lossy);
    if (lossy)
        throw OzError::Format("The path '%s' cannot be written in the system code page", path);
    if (converted.size() > kMaxUnpackPath)
        throw OzError::Format("The path '%s' is longer than 254 characters", path);
    return converted;
}

TForm1::TForm1(std::vector<std::string> arguments)
    : TFormOf(kForm1, kControls, kMenuItems)
    , m_arguments(std::move(arguments))
{
    Form1 = this;
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate()
{
    // COM for the UI thread is the application object's, from its
    // Initialize on: the browser control is made before this event runs.
    if (TopAtScreenEdge(GetSystemMetrics(SM_CYSCREEN)))
        SetTop(0);
    Application.SetShowHint(true);
    InitMessages();
    for (const ControlText& text : kControlTexts)
        Control(text.control).SetCaption(Message(text.entry));
    for (const MenuItemText& text : kMenuTexts)
        SetMenuItemCaption(text.item, Message(text.entry));
    m_store.emplace();
    ReadSettings();
}

void TForm1::ReadSettings()
{
    // A value that does not convert ends the reading there: the values after
    // it keep their design state.
    const std::string timeout = m_store->ReadValue(kRequestTimeout);
    if (!timeout.empty())
        m_updater.Inet1.SetRequestTimeout(StrToInt(timeout));
    for (const OptionSetting& option : kOptionSettings) {
        const std::string text = m_store->ReadValue(option.value);
        if (!text.empty())
            Control(option.control).SetChecked(StrToInt(text) == 1);
    }
}

void TForm1::FormShow()
{
    SetCaption("Ozvik");
    Control(WebBrowser1).Navigate(AdPageUrl());
    const InstallLayout layout = InstalledLayout();
    EnsureInstallationFolder(layout.ProgramFolder());
    EnsureInstallationFolder(layout.SharedFolder());
    // While another instance updates this installation, this one leaves the
    // installation and the update checks to it; the command-line scan still
    // starts.
    m_updater.TidyInstallation();
    CheckForUpdates();
}

void TForm1::CheckForUpdates()
{
    if (m_updater.CheckForUpdates() && IsOpen())
        CommandLineStart();
}

void TForm1::FormClose()
{
    std::optional<OzError> failure;
    try {
        WriteSettings();
    } catch (const OzError& error) {
        failure = error;
    }
    m_store.reset();
    // The window closes all the same; the user sees what was not saved.
    if (failure)
        throw *failure;
}

void TForm1::WriteSettings()
{
    if (!m_store)
        return;
    // Every value is attempted, so one refused value loses no other; the
    // first refusal is reported.
    std::optional<OzError> failure;
    const auto write = [&](const char* name, const std::string& value) {
        try {
            m_store->WriteValue(name, value);
        } catch (const OzError& error) {
            if (!failure)
                failure = error;
        }
    };
    write(kRequestTimeout, std::to_string(m_updater.Inet1.RequestTimeout()));
    for (const OptionSetting& option : kOptionSettings)
        write(option.value, Control(option.control).Checked() ? "1" : "0");
    if (failure)
        throw *failure;
}

void TForm1::Click(ControlId id)
{
    static constexpr TClickHandler<TForm1, ControlId> kHandlers[] = {
        {BitBtn1, &TForm1::BitBtn1Click},
        {BitBtnStart, &TForm1::BitBtnStartClick},
        {BitBtnClose, &TForm1::BitBtnCloseClick},
    };
    RunClickHandlers(*this, kHandlers, id);
}

void TForm1::MenuClick(MenuItemId id)
{
    static constexpr TClickHandler<TForm1, MenuItemId> kHandlers[] = {{Exit1, &TForm1::Exit1Click}};
    RunClickHandlers(*this, kHandlers, id);
}

void TForm1::BitBtn1Click()
{
    if (RefuseWhileUnpacking())
        return;
    TControl& edit = Control(Edit1);
    const std::string previous = edit.Caption();
    edit.SetCaption(ChooseFolder(Handle()));
    if (edit.Caption().empty())
        edit.SetCaption(previous);
}

void TForm1::BitBtnStartClick()
{
    if (RefuseWhileUnpacking())
        return;
    StartScan(InstalledLayout().Engine());
}

void TForm1::BitBtnCloseClick()
{
    Close();
}

void TForm1::Exit1Click()
{
    Close();
}

void TForm1::CommandLineStart()
{
    if (m_arguments.size() == 1) {
        Control(Edit1).SetCaption(m_arguments.front());
        StartScan(InstalledLayout().Engine());
    } else {
        Control(Edit1).SetCaption(CurrentFolder());
    }
}

void TForm1::StartScan(const std::string& enginePath)
{
    // The scan goes on whatever the check did: it offers the engine's
    // download. While a download or unpacking runs the engine may be on its
    // way, and a second check (with a second download) is not begun.
    if (!Exists(enginePath)) {
        if (RefuseWhileBusy())
            return;
        Application.Guard([this] { m_updater.CheckEngineUpdate(); });
    }
    TControl& edit = Control(Edit1);
    std::string target = edit.Caption();
    if (IsTooShortTarget(target))
        return;
    target = NormaliseTarget(target);
    edit.SetCaption(target);
    std::optional<ZipTarget> unpacked; // held until the engine has been started on it
    std::vector<std::string> targets{target};
    if (IsArchiveTarget(target)) {
        if (RefuseWhileUnpacking())
            return;
        const std::string archive = target;
        const std::string folder = ArchiveFolder(archive);
        MakeArchiveFolder(archive, folder, unpacked);
        edit.SetCaption(folder);
        UnpackArchive(archive, folder);
        // The unpacking and the box let other handlers run: if the window was
        // closed meanwhile, nothing more is started; where a link took the
        // folder's place meanwhile, nothing is aimed at it.
        const auto goOn = [&] {
            if (!IsOpen())
                return false;
            if (!unpacked->IsInPlace())
                throw OzError(ArchiveFolderRefusedText(archive, folder, FolderReplacedText()));
            return true;
        };
        if (!goOn())
            return;
        targets = ScanTargetsOfArchive(archive, folder);
        if (!goOn())
            return;
        if (targets.front() == archive)
            RemoveEmptyArchiveFolder(folder, unpacked);
        edit.SetCaption(targets.front());
    }
    for (const std::string& scanned : targets)
        LaunchEngine(enginePath, scanned);
}

void TForm1::RemoveEmptyArchiveFolder(const std::string& folder, std::optional<ZipTarget>& held)
{
    // Nothing came out, so the folder made for it is empty and not scanned:
    // it goes again, or a second Start on the archive would be refused for it.
    // RemoveDirectory removes only an empty folder, or a link itself (one
    // that took the folder's place once it was let go), never what a link
    // leads to.
    held.reset();
    RemoveDirectoryW(Widen(folder).c_str());
}

std::vector<std::string> TForm1::ScanTargetsOfArchive(const std::string& archive, const std::string& folder)
{
    const UnpackFindings& findings = LastUnpack();
    const std::string box = UnpackBoxText(archive, findings);
    // Nothing escapes the engine: an archive from which nothing came out (a
    // renamed program, a damaged directory, every entry refused) is scanned
    // as the file it is.
    if (NothingCameOut(findings)) {
        Dialogs().MessageDlg(Handle(), box, Application.Title(), MB_OK | MB_ICONINFORMATION);
        return {archive};
    }
    std::vector<std::string> targets{folder};
    if (SomethingLeftOut(findings)) {
        if (Dialogs().MessageDlg(Handle(), box, Application.Title(), MB_YESNO | MB_ICONQUESTION) == IDYES)
            targets.push_back(archive);
    } else if (!box.empty()) {
        Dialogs().MessageDlg(Handle(), box, Application.Title(), MB_OK | MB_ICONINFORMATION);
    }
    // What did come out is opened and scanned.
    StartThroughShell({Handle(), "open", kExplorerPath, "/n,/root," + folder, SW_SHOW});
    return targets;
}

void TForm1::LaunchEngine(const std::string& enginePath, const std::string& target)
{
    const ScanOptions options{
        Control(CheckBoxSubdir).Checked(), Control(CheckBoxAll).Checked(), Control(CheckBoxU).Checked(), LanguageIndex};
    const Placement place = EnginePlacement(WindowRect(), Dpi());
    if (!LaunchAt(
            enginePath, EngineCommandLine(enginePath, target, options), place.x, place.y, place.width, place.height))
        throw OzError(EngineNotStartedText(enginePath, SystemErrorText(GetLastError())));
}

bool TForm1::UnpackArchive(const std::string& archivePath, const std::string& targetFolder)
{
    // A second unpacking begun from a handler that ran in the middle of the
    // first would reset the first one's display and counters.
    if (m_unpacking)
        throw OzError(BusyText());
    const std::string archive = ZipPathArgument(archivePath);
    const std::string folder = ZipPathArgument(targetFolder);
    ShowProgressRow();
    UnpackDone = 0;
    int64_t packedTotal = 0;
    UnpackTotal = ArchiveSizes(archive.c_str(), packedTotal);
    {
        const FlagScope unpacking(m_unpacking);
        const ApplicationZipUi pump(*this);
        m_unpackReports = UnpackCollector(targetFolder);
        // A run refused before its first entry reports nothing; its result says why.
        m_unpackReports.End(ExtractArchive(archive.c_str(), folder.c_str(), "*.*", UnpackProgress, nullptr));
    }
    // A download's response that came in the middle waited for this end.
    m_updater.UnpackingEnded();
    return IsWhole(LastUnpack());
}

bool TForm1::Busy() const
{
    return m_unpacking || m_updater.Busy();
}

bool TForm1::RefuseWhileBusy()
{
    return Busy() && Refuse();
}

bool TForm1::RefuseWhileUnpacking()
{
    return (m_unpacking || m_updater.Installing()) && Refuse();
}

bool TForm1::Refuse()
{
    ShowBox(BusyText(), MB_OK | MB_ICONINFORMATION);
    return true;
}

int TForm1::Ask(const std::string& question)
{
    return Dialogs().AskNoOk(Handle(), question, Application.Title());
}

int TForm1::ShowBox(const std::string& text, unsigned type)
{
    return Dialogs().MessageDlg(Handle(), text, Application.Title(), type);
}

void TForm1::ShowProgressRow()
{
    Control(Panel2).SetVisible(true);
    Control(ProgressBar1).SetVisible(true);
    Control(ProgressBar1).SetPosition(0);
}

void TForm1::SetProgress(int percent)
{
    Control(ProgressBar1).SetPosition(percent);
}

void TForm1::HideProgressRow()
{
    Control(ProgressBar1).SetPosition(0);
    Control(ProgressBar1).SetVisible(false);
    Control(Panel2).SetVisible(false);
}

UpdaterWindow::UnpackOutcome TForm1::Unpack(const std::string& archive, const std::string& folder)
{
    // A package's entry created under another name than its own is a
    // failure like any other: the package is not what was published.
    const bool whole = UnpackArchive(archive, folder);
    if (!IsOpen())
        return {Unpacked::Abandoned, ""};
    if (!whole)
        return {Unpacked::Failed, LastUnpack().firstProblem};
    return {Unpacked::Whole, ""};
}

bool TForm1::StillOpen() const
{
    return IsOpen();
}

bool TForm1::Unpacking() const
{
    return m_unpacking;
}

void TForm1::CloseWindow()
{
    Close();
}

HWND TForm1::Owner() const
{
    return Handle();
}

void TForm1::Post(std::function<void()> call)
{
    Application.Post(std::move(call));
}

void TForm1::Guard(const std::function<void()>& action)
{
    Application.Guard(action);
}

void TForm1::ShowUnpackReport(int32_t value, const TZipReport& report)
{
    m_unpackReports.Note(value, report);
    switch (report.Status) {
    case RepEntryStart:
        Application.ProcessMessages();
        Control(Panel1).SetCaption(FromSystemCodePage(report.Name, sizeof(report.Name)));
        break;
    case RepEntryWrite:
        if (value > 0) {
            UnpackDone += value;
            const int percent = ProgressPercent(UnpackDone, UnpackTotal);
            Application.ProcessMessages();
            SetProgress(percent);
            Application.ProcessMessages();
        }
        break;
    case RepEntryDone:
        Application.ProcessMessages();
        Control(Panel1).SetCaption("");
        break;
    case RepRunDone:
        Application.ProcessMessages();
        HideProgressRow();
        break;
    }
}

void UnpackProgress(int32_t value, TZipReport* report)
{
    // Called from inside the extraction: nothing may unwind through it.
    Application.Guard([&] {
        if (Form1 != nullptr && report != nullptr)
            Form1->ShowUnpackReport(value, *report);
    });
}
