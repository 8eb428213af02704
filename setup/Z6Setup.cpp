#include "Z6Setup.h"

#include "DateTimeText.h"
#include "Dialogs.h"
#include "FileVersion.h"
#include "GetImportantDir.h"
#include "Handles.h"
#include "OzError.h"
#include "OzLang.h"
#include "PackageKinds.h"
#include "PackageSequence.h"
#include "ShellRegistration.h"
#include "Text.h"
#include "UninstallEntry.h"
#include "ozshlobj.h"

#include <shellapi.h>

#include <cstdint>

namespace {

constexpr TColor kAqua = RGB(0, 255, 255);
const TFontSpec kTitleFont = {L"Times New Roman", 32, DEFAULT_CHARSET, false, kYellow};
// The texts from the message table are in the run's language (LanguageIndex:
// 0 Korean, 1 English); their fonts ask for its character set, so that
// English texts are drawn in the face the design names on any system.
const TFontSpec kAquaSans[2]
    = {{L"MS Sans Serif", 13, HANGEUL_CHARSET, false, kAqua}, {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kAqua}};
const TFontSpec kButtonSans[2] = {{L"MS Sans Serif", 13, HANGEUL_CHARSET, false, kWindowText},
    {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText}};

// The outer size is 425 x 177 with the fixed frame of 3 pixels a side and a
// 19-pixel caption; the table holds the client area.
const TFormSpec kForm3 = {
    "Form3",
    "Ozvik Setup",
    419,
    152,
    kTeal,
    {L"MS Sans Serif", 13, DEFAULT_CHARSET, false, kWindowText},
    TBorderStyle::Single,
    0,
    false,
    TPosition::ScreenCenter,
};

// The controls, with the fonts of the run's language (chosen here, on the
// first call of InitMessages, if not before).
std::vector<TControlSpec> Form3Controls()
{
    InitMessages();
    const TFontSpec* aqua = &kAquaSans[LanguageIndex];
    const TFontSpec* button = &kButtonSans[LanguageIndex];
    // clang-format off
    return {
    //   name         kind                     parent   left top  w    h   text           font         color         flags                     tab hint     popup    ime
        {"Label2",    TControlKind::Label,     nullptr, 38,  10,  165, 36, "Ozvik Setup", &kTitleFont, kParentColor, cfTransparent,            -1, nullptr, nullptr, nullptr},
        {"CheckBox1", TControlKind::CheckBox,  nullptr, 146, 58,  105, 17, "Start Ozvik", aqua,        kParentColor, cfChecked | cfHidden,      2, nullptr, nullptr, nullptr},
        {"Label3",    TControlKind::Label,     nullptr, 22,  82,  283, 16, "",            aqua,        kParentColor, cfTransparent,            -1, nullptr, nullptr, nullptr},
        {"BitBtn3",   TControlKind::Button,    nullptr, 213, 111, 89,  25, "Cancel",      button,      kBtnFace,     cfNone,                    1, nullptr, nullptr, nullptr},
        {"BitBtn1",   TControlKind::Button,    nullptr, 310, 111, 89,  25, "Setup",       button,      kBtnFace,     cfDefault,                 0, nullptr, nullptr, nullptr},
    };
    // clang-format on
}

// Controls that take their text from the message table when the window is made.
struct TextEntry {
    const char* name;
    int entry;
};
constexpr TextEntry kControlTexts[] = {{"BitBtn1", 19}, {"BitBtn3", 16}, {"CheckBox1", 17}, {"Label3", 18}};

constexpr char kPackageNameFile[] = "ZipName.txt";
// The controls the main program's windows need, copied into the system
// folder and registered only where the system lacks them.
constexpr char kTransferControlFile[] = "MSINET.OCX";
constexpr char kBrowserControlFile[] = "SHDOCVW.DLL";
constexpr const char* kSystemControls[] = {kTransferControlFile, kBrowserControlFile};

// When the installation takes a file of the package folder.
enum class PackageFileUse {
    Required, // the installation fails without it
    ShellExtension, // required where the layout installs it, left alone elsewhere
    Optional, // copied when the package holds it
    // Copied only into a program folder that holds no engine yet (the first
    // installation): an engine there, whatever its package, is replaced by the
    // engine updates alone, which record what they install.
    Engine,
};
struct PackageFile {
    const char* name;
    PackageFileUse use;
};
// What the installation copies into the program folder; nothing else of the
// package folder is copied, so a stray file there (or one planted beside a
// downloaded setup.exe) never lands beside the programs.
constexpr PackageFile kPackageFiles[] = {
    {kInstallerFile, PackageFileUse::Required},
    {kMainProgramFile, PackageFileUse::Required},
    {kShellExtensionFile, PackageFileUse::ShellExtension},
    {kShellExtension64File, PackageFileUse::ShellExtension}, // only on 64-bit Windows
    {kUninstallerFile, PackageFileUse::Required},
    {kPackageNameFile, PackageFileUse::Optional},
    {kTransferControlFile, PackageFileUse::Optional},
    {kBrowserControlFile, PackageFileUse::Optional},
    {kEngineFile, PackageFileUse::Engine},
};
// The system's registration tool, started by its full path in the system folder.
constexpr char kRegistrationTool[] = "regsvr32.exe";

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsShellExtensionOf(const InstallLayout& layout, const char* name)
{
    for (const ShellExtensionFile& extension : layout.ShellExtensions()) {
        if (std::string(extension.name) == name)
            return true;
    }
    return false;
}

// Runs the system's registration tool silently on a control and waits for
// it; OzError says how it failed.
void RegisterControl(const std::string& systemFolder, const std::string& control)
{
    const std::string tool = Join(systemFolder, kRegistrationTool);
    std::wstring commandLine = Widen("\"" + tool + "\" /s \"" + control + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(Widen(tool).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            Widen(systemFolder).c_str(), &startup, &started))
        throw OzError(tool + " could not be started: " + SystemErrorText(GetLastError()));
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &exitCode))
        throw OzError(tool + " could not be waited for: " + SystemErrorText(GetLastError()));
    if (exitCode != 0)
        throw OzError(control + " could not be registered (" + kRegistrationTool + " exit code "
            + std::to_string(exitCode) + ")");
}

// The folder (one level) exists afterwards, or OzError says which could not be made.
void EnsureFolder(const std::string& folder)
{
    if (!IsFolder(folder) && !CreateDirectoryW(Widen(folder).c_str(), nullptr))
        throw OzError("Can not create directory " + folder);
}

// A folder built on a special folder the system did not name would be made at
// the root of the current drive: refuse it instead.
void RequireKnownBase(const std::string& folder, const char* what)
{
    if (folder.empty())
        throw OzError(std::string("The system names no ") + what + " folder; Ozvik cannot be installed");
}

std::string PackageFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Narrow(path.substr(0, path.find_last_of(L'\\')));
}

// A path made absolute, with long names where it exists, without a trailing
// separator (a drive root keeps its own).
std::wstring CanonicalFolder(const std::string& path)
{
    const std::wstring wide = Widen(path);
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    if (const DWORD length = GetLongPathNameW(full.c_str(), nullptr, 0)) {
        std::wstring longPath(length, L'\0');
        longPath.resize(GetLongPathNameW(full.c_str(), longPath.data(), length));
        full = longPath;
    }
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

uint64_t FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// What the installation occupies: the files of the program folder and what
// it put into the shared folder, rounded up to whole KiB.
DWORD InstalledSizeKiB(const InstallLayout& layout)
{
    uint64_t bytes = FileSize(layout.Uninstaller());
    for (const ShellExtensionFile& extension : layout.ShellExtensions())
        bytes += FileSize(layout.InShared(extension));
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(Join(layout.ProgramFolder(), "*")).c_str(), &entry));
    if (search) {
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                bytes += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        } while (FindNextFileW(search.Get(), &entry));
    }
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

// Whether a failed copy met a file that a running program holds.
bool IsInUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Puts source beside the held target under a fresh name and has the system
// move it over the target at the next restart, before any program holds it.
bool ReplaceAtRestart(const std::string& source, const std::string& targetFolder, const std::string& target)
{
    wchar_t waiting[MAX_PATH];
    if (GetTempFileNameW(Widen(targetFolder).c_str(), L"ozv", 0, waiting) == 0)
        return false;
    if (CopyFileW(Widen(source).c_str(), waiting, FALSE)
        && MoveFileExW(waiting, Widen(target).c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileW(waiting);
    return false;
}

} // namespace

bool CopyMatchingFiles(const std::string& sourceFolder, const std::string& targetFolder, const std::string& pattern,
    std::string& failedFile, std::vector<std::string>* scheduled)
{
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(Join(sourceFolder, pattern)).c_str(), &entry));
    if (!search)
        return true;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        const std::string name = Narrow(entry.cFileName);
        const std::string source = Join(sourceFolder, name);
        const std::string target = Join(targetFolder, name);
        if (CopyFileW(Widen(source).c_str(), Widen(target).c_str(), FALSE))
            continue;
        if (scheduled != nullptr && IsInUse(GetLastError()) && ReplaceAtRestart(source, targetFolder, target)) {
            scheduled->push_back(target);
            continue;
        }
        failedFile = target;
        return false;
    } while (FindNextFileW(search.Get(), &entry));
    return true;
}

bool RunFile(HWND owner, const std::string& file, const std::string& parameters)
{
    // ShellExecute reports success as a value above 32.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, nullptr, Widen(file).c_str(), Widen(parameters).c_str(), L"", SW_SHOW));
    if (result > 32)
        return true;
    Dialogs().MessageDlg(owner, file + " : Execution failed", Application.Title(), MB_OK | MB_ICONERROR);
    return false;
}

bool IsSameFolder(const std::string& a, const std::string& b)
{
    return CompareStringOrdinal(CanonicalFolder(a).c_str(), -1, CanonicalFolder(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string ReadFirstLine(const std::string& path)
{
    const KernelHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        throw OzError(SystemErrorText(GetLastError()));
    std::string line;
    char buffer[512];
    DWORD read = 0;
    for (;;) {
        if (!ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr))
            throw OzError(SystemErrorText(GetLastError()));
        if (read == 0)
            break;
        line.append(buffer, read);
        const size_t end = line.find_first_of("\r\n");
        if (end != std::string::npos) {
            line.resize(end);
            break;
        }
    }
    return line;
}

// The installation, in order. A step that throws halts the installation
// (fatal); a step that returns Abandoned closes the installer; the steps
// marked best-effort never stop it.
const TForm3::InstallStep TForm3::kInstallSteps[] = {
    {&TForm3::CheckPackage, "package files"}, // fatal
    {&TForm3::MakeProgramFolder, "program folder"}, // fatal
    {&TForm3::MakeSharedFolder, "shared folder"}, // fatal
    {&TForm3::CopyPackage, "program files"}, // abandons on a failed copy
    {&TForm3::RecordProgramPath, "program path setting"}, // fatal
    {&TForm3::CopyShellExtension, "shell extension files"}, // abandons on a failed copy
    {&TForm3::CopyUninstaller, "uninstaller file"}, // best-effort
    {&TForm3::RegisterContextMenu, "context menu registration"}, // fatal
    {&TForm3::InstallSystemControls, "system controls"}, // abandons on a failed copy; fatal when one is not registered
    {&TForm3::RecordPackageName, "package name setting"}, // fatal; a missing name file is said and passed
    {&TForm3::StampUpdateChecks, "update check dates"}, // fatal
    {&TForm3::RecordUninstallEntry, "entry in the list of installed programs"}, // fatal
    {&TForm3::MakeShortcuts, "shortcuts"}, // best-effort
    {&TForm3::RecordPackageSequence, "package sequence setting"}, // fatal
};

TForm3::TForm3()
    : TForm(kForm3, Form3Controls())
    , m_packageSequence(0)
    , m_log(m_noLog)
{ }

TForm3::TForm3(StepLog& log, uint64_t packageSequence)
    : TForm(kForm3, Form3Controls())
    , m_packageSequence(packageSequence)
    , m_log(log)
{ }

void TForm3::FormCreate()
{
    InitMessages();
    for (const TextEntry& text : kControlTexts)
        Control(text.name).SetCaption(Message(text.entry));
}

void TForm3::FormShow()
{
    m_store.emplace();
    m_setupDone = false;
    m_layout = InstallerLayout();
}

void TForm3::FormClose()
{
    m_store.reset();
}

void TForm3::Click(const std::string& name)
{
    // The title label acts as the main button, also while that is disabled.
    if (name == "BitBtn1" || name == "Label2")
        BitBtn1Click();
    else if (name == "BitBtn3")
        BitBtn3Click();
}

void TForm3::BitBtn1Click()
{
    if (!m_setupDone) {
        Install();
        return;
    }
    if (Control("CheckBox1").Checked())
        RunFile(Handle(), m_layout->MainProgram(), "");
    Close();
}

void TForm3::BitBtn3Click()
{
    Close();
}

void TForm3::Install()
{
    // A message box of a step dispatches messages: a click on the title label
    // then must not start a second installation inside the first.
    if (m_installing)
        return;
    m_installing = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_installing};

    // Failed until the steps complete: a halted or abandoned installation
    // ends the program so.
    m_exitCode = kExitFailed;
    EnableWindow(Control("BitBtn1").Handle(), FALSE);
    if (RunSteps() == StepOutcome::Abandoned) {
        Close();
        return;
    }
    m_exitCode = m_restartNeeded ? kExitRestartNeeded : kExitDone;
    ShowFinished();
}

int TForm3::InstallSilently()
{
    m_silent = true;
    FormShow();
    try {
        if (RunSteps() == StepOutcome::Abandoned)
            return kExitFailed;
    } catch (const std::exception&) {
        return kExitFailed; // the step's error is in the log
    }
    return m_restartNeeded ? kExitRestartNeeded : kExitDone;
}

TForm3::StepOutcome TForm3::RunSteps()
{
    for (const InstallStep& step : kInstallSteps) {
        StepOutcome outcome = StepOutcome::Done;
        try {
            outcome = (this->*step.run)();
        } catch (const std::exception& error) {
            m_log.Write(step.name, std::string("failed: ") + error.what());
            throw;
        }
        if (outcome == StepOutcome::Abandoned) {
            m_log.Write(step.name, "failed, the installation is abandoned");
            return outcome;
        }
        m_log.Write(step.name, "done");
    }
    return StepOutcome::Done;
}

bool TForm3::CopyFiles(
    const std::string& sourceFolder, const std::string& targetFolder, const std::string& pattern, std::string& failedFile)
{
    // A person can close the program that holds a file and try again; a
    // silent run has nobody to ask.
    std::vector<std::string> scheduled;
    const bool copied = CopyMatchingFiles(sourceFolder, targetFolder, pattern, failedFile, m_silent ? &scheduled : nullptr);
    for (const std::string& file : scheduled)
        m_log.Write("in use, replaced at the next restart", file);
    m_restartNeeded = m_restartNeeded || !scheduled.empty();
    return copied;
}

TForm3::StepOutcome TForm3::CheckPackage()
{
    // A lookup that came back empty is asked again on a retry, which starts
    // here: the user may have put it right.
    if (m_layout->ProgramFolder().empty() || m_layout->SharedFolder().empty())
        m_layout = InstallerLayout();
    m_packageFolder = PackageFolder();
    // Checked before anything is made: a package that lacks a program leaves
    // the machine as it was.
    for (const PackageFile& file : kPackageFiles) {
        const bool required = file.use == PackageFileUse::Required
            || (file.use == PackageFileUse::ShellExtension && IsShellExtensionOf(*m_layout, file.name));
        const std::string path = Join(m_packageFolder, file.name);
        if (required && !IsFile(path))
            throw OzError(path + " is missing from the package; Ozvik cannot be installed from it");
    }
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::MakeProgramFolder()
{
    RequireKnownBase(m_layout->ProgramFolder(), "Program Files");
    EnsureFolder(m_layout->ProgramFolder());
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::MakeSharedFolder()
{
    RequireKnownBase(m_layout->SharedFolder(), "Common Files");
    EnsureFolder(m_layout->SharedFolder());
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::CopyPackage()
{
    // Started from the program folder itself: the files are in place already,
    // and copying each onto itself would fail.
    if (IsSameFolder(m_packageFolder, m_layout->ProgramFolder()))
        return StepOutcome::Done;
    const bool engineInstalled = Exists(m_layout->Engine());
    for (const PackageFile& file : kPackageFiles) {
        if ((file.use == PackageFileUse::ShellExtension && !IsShellExtensionOf(*m_layout, file.name))
            || (file.use == PackageFileUse::Engine && engineInstalled))
            continue;
        // A name the package does not hold copies nothing; the required ones
        // were checked at the start.
        std::string failed;
        if (!CopyFiles(m_packageFolder, m_layout->ProgramFolder(), file.name, failed)) {
            ReportFailedCopy(failed);
            return StepOutcome::Abandoned;
        }
    }
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::RecordProgramPath()
{
    // The record the other programs and the 64-bit shell extension find the
    // installation by.
    m_store->WriteValue(kMainProgramRecord, m_layout->MainProgram());
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::CopyShellExtension()
{
    for (const ShellExtensionFile& extension : m_layout->ShellExtensions()) {
        // An installed extension of the same or a higher version stays:
        // Explorer may hold it loaded, and an older package must not
        // downgrade it.
        if (!ShouldCopyFile(Join(m_layout->ProgramFolder(), extension.name), m_layout->InShared(extension)))
            continue;
        std::string failed;
        if (!CopyFiles(m_layout->ProgramFolder(), m_layout->SharedFolder(), extension.name, failed)) {
            ReportFailedCopy(failed);
            return StepOutcome::Abandoned;
        }
    }
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::CopyUninstaller()
{
    std::string ignored;
    CopyFiles(m_layout->ProgramFolder(), m_layout->SharedFolder(), kUninstallerFile, ignored);
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::RegisterContextMenu()
{
    for (const ShellExtensionFile& extension : m_layout->ShellExtensions())
        RegisterShellExtension(m_layout->InShared(extension), extension.view);
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::InstallSystemControls()
{
    // On 64-bit Windows this 32-bit program is shown the 32-bit system folder
    // (SysWOW64) under the system folder's own name, by the file system's
    // redirection; the controls it copies and the regsvr32.exe it starts are
    // thus the 32-bit ones the 32-bit main program loads.
    const std::string systemFolder = GetSystemDir();
    for (const char* control : kSystemControls) {
        const std::string installed = Join(systemFolder, control);
        // Neither the system nor the installation holds it: there is nothing to register.
        if (Exists(installed) || !IsFile(Join(m_layout->ProgramFolder(), control)))
            continue;
        std::string failed;
        if (!CopyFiles(m_layout->ProgramFolder(), systemFolder, control, failed)) {
            ReportFailedCopy(failed);
            return StepOutcome::Abandoned;
        }
        RegisterControl(systemFolder, installed);
    }
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::RecordPackageName()
{
    const std::string nameFile = Join(m_packageFolder, kPackageNameFile);
    std::string packageName;
    if (Exists(nameFile))
        packageName = ReadFirstLine(nameFile);
    else
        Dialogs().MessageDlg(Handle(), nameFile + " is not exist", Application.Title(), MB_OK | MB_ICONINFORMATION);
    m_store->WriteValue(kProgramPackage.installedValue, packageName);
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::StampUpdateChecks()
{
    // The main program reads these back with the same formats.
    const DateTime now = CurrentDateTime();
    const TimeStampFormat& format = UserTimeStampFormat();
    for (const PackageKind* kind : {&kProgramPackage, &kEnginePackage})
        m_store->WriteValue(kind->checkStampValue, CheckStampText(*kind, now, format));
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::RecordUninstallEntry()
{
    UninstallEntryFacts facts;
    facts.version = VersionText(GetFileVersionNumbers(m_layout->MainProgram()));
    facts.sizeKiB = InstalledSizeKiB(*m_layout);
    facts.date = CurrentDateTime();
    WriteUninstallEntry(*m_layout, facts);
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::MakeShortcuts()
{
    CreateShortcuts(Handle(), *m_layout);
    return StepOutcome::Done;
}

TForm3::StepOutcome TForm3::RecordPackageSequence()
{
    // Recorded only now that the package is installed: a package whose
    // installation did not finish is offered again, not refused as a replay.
    // The number only grows, whoever starts the installer with what.
    if (m_packageSequence > StoredSequence(m_store->ReadValue(kProgramPackage.sequenceValue)))
        m_store->WriteValue(kProgramPackage.sequenceValue, std::to_string(m_packageSequence));
    return StepOutcome::Done;
}

void TForm3::ShowFinished()
{
    Control("Label3").SetCaption(Message(21));
    Control("BitBtn1").SetCaption(Message(20));
    EnableWindow(Control("BitBtn1").Handle(), TRUE);
    EnableWindow(Control("BitBtn3").Handle(), FALSE);
    Control("CheckBox1").SetVisible(true);
    // Disabling the main button for the installation took the focus from the
    // window; it comes back to that button, so Enter finishes as it started.
    Control("BitBtn1").SetFocus();
    m_setupDone = true;
}

void TForm3::ReportFailedCopy(const std::string& file)
{
    Dialogs().MessageDlg(Handle(), file + " could not be replaced (it may be in use). The installation is incomplete.",
        Application.Title(), MB_OK | MB_ICONERROR);
}
