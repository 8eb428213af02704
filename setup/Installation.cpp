#include "Installation.h"

#include "DateTimeText.h"
#include "FileVersion.h"
#include "Files.h"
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

#include <windows.h>

namespace {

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
        if (scheduled != nullptr && IsHeldOpen(GetLastError()) && ReplaceAtRestart(source, targetFolder, target)) {
            scheduled->push_back(target);
            continue;
        }
        failedFile = target;
        return false;
    } while (FindNextFileW(search.Get(), &entry));
    return true;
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

// The installation, in order (StepRunner.h says what each policy does).
const Step<Installation> Installation::kSteps[] = {
    {"package files", StepPolicy::Fatal, &Installation::CheckPackage},
    {"program folder", StepPolicy::Fatal, &Installation::MakeProgramFolder},
    {"shared folder", StepPolicy::Fatal, &Installation::MakeSharedFolder},
    {"program files", StepPolicy::Abandon, &Installation::CopyPackage},
    {"program path setting", StepPolicy::Fatal, &Installation::RecordProgramPath},
    {"shell extension files", StepPolicy::Abandon, &Installation::CopyShellExtension},
    {"uninstaller file", StepPolicy::BestEffort, &Installation::CopyUninstaller},
    {"context menu registration", StepPolicy::Fatal, &Installation::RegisterContextMenu},
    // Abandons on a failed copy; a control that is not registered halts it.
    {"system controls", StepPolicy::Abandon, &Installation::InstallSystemControls},
    // A missing name file is said and passed.
    {"package name setting", StepPolicy::Fatal, &Installation::RecordPackageName},
    {"update check dates", StepPolicy::Fatal, &Installation::StampUpdateChecks},
    {"entry in the list of installed programs", StepPolicy::Fatal, &Installation::RecordUninstallEntry},
    {"shortcuts", StepPolicy::BestEffort, &Installation::MakeShortcuts},
    {"package sequence setting", StepPolicy::Fatal, &Installation::RecordPackageSequence},
};

Installation::Installation(StepLog& log, const InstallerUser& user, uint64_t packageSequence)
    : m_log(log)
    , m_user(user)
    , m_layout(InstallerLayout())
    , m_packageSequence(packageSequence)
{
    InitMessages();
}

RunResult Installation::Run()
{
    return StepRunner(m_log, m_user).Run(*this, kSteps);
}

bool Installation::CopyFiles(const std::string& sourceFolder, const std::string& targetFolder,
    const std::string& pattern, std::string& failedFile)
{
    // A person can close the program that holds a file and try again; a
    // silent run has nobody to ask.
    std::vector<std::string> scheduled;
    const bool copied
        = CopyMatchingFiles(sourceFolder, targetFolder, pattern, failedFile, m_user.Attended() ? nullptr : &scheduled);
    for (const std::string& file : scheduled)
        m_log.Write("in use, replaced at the next restart", file);
    m_restartNeeded = m_restartNeeded || !scheduled.empty();
    return copied;
}

bool Installation::CheckPackage()
{
    // A lookup that came back empty is asked again on a retry, which starts
    // here: the user may have put it right.
    if (m_layout.ProgramFolder().empty() || m_layout.SharedFolder().empty())
        m_layout = InstallerLayout();
    m_packageFolder = PackageFolder();
    // Checked before anything is made: a package that lacks a program leaves
    // the machine as it was.
    for (const PackageFile& file : kPackageFiles) {
        const bool required = file.use == PackageFileUse::Required
            || (file.use == PackageFileUse::ShellExtension && IsShellExtensionOf(m_layout, file.name));
        const std::string path = Join(m_packageFolder, file.name);
        if (required && !IsFile(path))
            throw OzError(path + " is missing from the package; Ozvik cannot be installed from it");
    }
    return true;
}

bool Installation::MakeProgramFolder()
{
    RequireKnownBase(m_layout.ProgramFolder(), "Program Files");
    EnsureFolder(m_layout.ProgramFolder());
    return true;
}

bool Installation::MakeSharedFolder()
{
    RequireKnownBase(m_layout.SharedFolder(), "Common Files");
    EnsureFolder(m_layout.SharedFolder());
    return true;
}

bool Installation::CopyPackage()
{
    // Started from the program folder itself: the files are in place already,
    // and copying each onto itself would fail.
    if (IsSameFolder(m_packageFolder, m_layout.ProgramFolder()))
        return true;
    const bool engineInstalled = Exists(m_layout.Engine());
    for (const PackageFile& file : kPackageFiles) {
        if ((file.use == PackageFileUse::ShellExtension && !IsShellExtensionOf(m_layout, file.name))
            || (file.use == PackageFileUse::Engine && engineInstalled))
            continue;
        // A name the package does not hold copies nothing; the required ones
        // were checked at the start.
        std::string failed;
        if (!CopyFiles(m_packageFolder, m_layout.ProgramFolder(), file.name, failed)) {
            ReportFailedCopy(failed);
            return false;
        }
    }
    return true;
}

bool Installation::RecordProgramPath()
{
    // The record the other programs and the 64-bit shell extension find the
    // installation by.
    m_store.WriteValue(kMainProgramRecord, m_layout.MainProgram());
    return true;
}

bool Installation::CopyShellExtension()
{
    for (const ShellExtensionFile& extension : m_layout.ShellExtensions()) {
        // An installed extension of the same or a higher version stays:
        // Explorer may hold it loaded, and an older package must not
        // downgrade it.
        if (!ShouldCopyFile(Join(m_layout.ProgramFolder(), extension.name), m_layout.InShared(extension)))
            continue;
        std::string failed;
        if (!CopyFiles(m_layout.ProgramFolder(), m_layout.SharedFolder(), extension.name, failed)) {
            ReportFailedCopy(failed);
            return false;
        }
    }
    return true;
}

bool Installation::CopyUninstaller()
{
    std::string ignored;
    CopyFiles(m_layout.ProgramFolder(), m_layout.SharedFolder(), kUninstallerFile, ignored);
    return true;
}

bool Installation::RegisterContextMenu()
{
    for (const ShellExtensionFile& extension : m_layout.ShellExtensions())
        RegisterShellExtension(m_layout.InShared(extension), extension.view);
    return true;
}

bool Installation::InstallSystemControls()
{
    // On 64-bit Windows this 32-bit program is shown the 32-bit system folder
    // (SysWOW64) under the system folder's own name, by the file system's
    // redirection; the controls it copies and the regsvr32.exe it starts are
    // thus the 32-bit ones the 32-bit main program loads.
    const std::string systemFolder = GetSystemDir();
    for (const char* control : kSystemControls) {
        const std::string installed = Join(systemFolder, control);
        // Neither the system nor the installation holds it: there is nothing to register.
        if (Exists(installed) || !IsFile(Join(m_layout.ProgramFolder(), control)))
            continue;
        std::string failed;
        if (!CopyFiles(m_layout.ProgramFolder(), systemFolder, control, failed)) {
            ReportFailedCopy(failed);
            return false;
        }
        RegisterControl(systemFolder, installed);
    }
    return true;
}

bool Installation::RecordPackageName()
{
    const std::string nameFile = Join(m_packageFolder, kPackageNameFile);
    std::string packageName;
    if (Exists(nameFile))
        packageName = ReadFirstLine(nameFile);
    else
        m_user.Tell(nameFile + " is not exist", MB_ICONINFORMATION);
    m_store.WriteValue(kProgramPackage.installedValue, packageName);
    return true;
}

bool Installation::StampUpdateChecks()
{
    // The main program reads these back with the same formats.
    const DateTime now = CurrentDateTime();
    const TimeStampFormat& format = UserTimeStampFormat();
    for (const PackageKind* kind : {&kProgramPackage, &kEnginePackage})
        m_store.WriteValue(kind->checkStampValue, CheckStampText(*kind, now, format));
    return true;
}

bool Installation::RecordUninstallEntry()
{
    UninstallEntryFacts facts;
    facts.version = VersionText(GetFileVersionNumbers(m_layout.MainProgram()));
    facts.sizeKiB = InstalledSizeKiB(m_layout);
    facts.date = CurrentDateTime();
    WriteUninstallEntry(m_layout, facts);
    return true;
}

bool Installation::MakeShortcuts()
{
    CreateShortcuts(m_user.Owner(), m_layout);
    return true;
}

bool Installation::RecordPackageSequence()
{
    // Recorded only now that the package is installed: a package whose
    // installation did not finish is offered again, not refused as a replay.
    // The number only grows, whoever starts the installer with what.
    if (m_packageSequence > StoredSequence(m_store.ReadValue(kProgramPackage.sequenceValue)))
        m_store.WriteValue(kProgramPackage.sequenceValue, std::to_string(m_packageSequence));
    return true;
}

void Installation::ReportFailedCopy(const std::string& file) const
{
    m_user.Tell(file + " could not be replaced (it may be in use). The installation is incomplete.", MB_ICONERROR);
}
