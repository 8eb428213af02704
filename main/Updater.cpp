// The main window's update checks and package downloads: the start-up
// sequence, the program and engine checks, the download through Inet1, the
// authenticity check, and the installation of a verified package.
#include "Main.h"

#include "DateTimeText.h"
#include "Dialogs.h"
#include "EngineSwap.h"
#include "GetImportantDir.h"
#include "OzError.h"
#include "PackageSignature.h"
#include "ScanTarget.h"
#include "SysUtils.h"
#include "Text.h"
#include "UpdateLog.h"
#include "UpdateRules.h"
#include "UpdateTexts.h"

#include <shellapi.h>
#include <wininet.h>

namespace {

constexpr char kOzCheck[] = "OzCheck";
constexpr char kZ6Check[] = "Z6Check";
constexpr char kLengthHeader[] = "Content-Length";
constexpr char kCurrOz[] = "CurrOz";
constexpr char kCurrZip[] = "CurrZip";

bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDownloadKind(int32_t kind)
{
    return kind == dkEngine || kind == dkProgram;
}

std::string KindName(int32_t kind)
{
    return kind == dkEngine ? "engine" : "program";
}

std::string SwapOutcomeText(const EngineUpdateArea::Outcome& outcome)
{
    static constexpr const char* kKinds[] = {"nothing to do", "finished", "rolled back",
        "rolled back, an old file missing", "neither finished nor rolled back"};
    const std::string kind = kKinds[outcome.kind];
    return outcome.why.empty() ? kind : kind + ": " + outcome.why;
}

std::string NowText()
{
    return FormatDateTimeText(CurrentDateTime(), UserTimeStampFormat());
}

// The package being received, under a name of its own beside the package's
// (".part"): an earlier package of the same name stays as it was until this
// one has arrived whole and been verified, and a partial or refused package
// is deleted when the object goes.
class PackageFile {
public:
    explicit PackageFile(const std::string& packagePath)
        : m_packagePath(packagePath)
        , m_path(packagePath + ".part")
        , m_handle(CreateFileW(
              Widen(m_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (!m_handle)
            throw OzError(SystemErrorText(GetLastError()));
    }
    ~PackageFile()
    {
        m_handle.Reset();
        if (!m_placed)
            DeleteFileW(Widen(m_path).c_str());
    }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    const std::string& Path() const { return m_path; }
    // The bytes stored, which may be fewer than given; throws when the write fails outright.
    DWORD Write(const std::vector<uint8_t>& bytes)
    {
        DWORD written = 0;
        if (!WriteFile(m_handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            throw OzError(SystemErrorText(GetLastError()));
        return written;
    }
    void Close() { m_handle.Reset(); }
    // Gives the verified package its own name.
    void Place()
    {
        Close();
        if (!MoveFileExW(Widen(m_path).c_str(), Widen(m_packagePath).c_str(), MOVEFILE_REPLACE_EXISTING))
            throw OzError(SystemErrorText(GetLastError()));
        m_placed = true;
    }

private:
    std::string m_packagePath;
    std::string m_path;
    KernelHandle m_handle;
    bool m_placed = false;
};

// A folder of its own for a program package: the package name without ".zip"
// under the temporary folder, or with a number added when that name is taken.
// The installer copies every file of its folder, so it must find nothing
// there but the package.
std::string FreshFolderFor(const std::string& packagePath)
{
    const std::string base = ArchiveFolder(packagePath);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string folder = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (CreateDirectoryW(Widen(folder).c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw OzError(SystemErrorText(GetLastError()));
}

// Reads the body in the requests of ChunkedRead into the file while the bar
// follows. True when exactly the announced bytes arrived.
bool ReceivePackage(TInet& inet, int32_t total, PackageFile& file, TControl& bar, HWND owner)
{
    ChunkedRead read(total);
    while (!read.Finished()) {
        int32_t request = read.Request();
        const std::vector<uint8_t> bytes = inet.GetChunk(request, 1);
        const auto count = static_cast<int32_t>(bytes.size());
        if (count > 0 && file.Write(bytes) < bytes.size())
            Dialogs().MessageDlg(owner, "File Write error", Application.Title(), MB_OK | MB_ICONINFORMATION);
        read.Received(count);
        if (count > 0)
            bar.SetPosition(read.Percent());
    }
    file.Close();
    // The control holds the whole response: a body that ended early, or one
    // longer than announced, is not the package.
    int32_t more = 1;
    return read.Complete() && inet.ResponseInfo().empty() && inet.GetChunk(more, 1).empty();
}

} // namespace

void TForm1::ConnectInet1()
{
    Inet1.SetPoster([](std::function<void()> call) { Application.Post(std::move(call)); });
    Inet1.OnStateChanged = [this](TInet& sender, int16_t state) {
        Application.Guard([&] {
            // Whatever ends a download or an installation is logged with its reason.
            try {
                Inet1StateChanged(sender, state);
            } catch (const std::exception& error) {
                LogUpdate("failed", CurrentPackageName + ": " + error.what());
                throw;
            }
        });
        Application.Guard([&] { StartWaitingDownload(); });
    };
}

void TForm1::CheckForUpdates()
{
    if (!InternetConnectionChosen()) {
        Close();
        return;
    }
    // A failing check is reported, and a scan asked for on the command line
    // still starts: offline, the checks fail, but the scan needs no network.
    Application.Guard([this] {
        CheckProgramUpdateOncePerDay();
        CheckEngineUpdateOncePerHour();
    });
    if (IsOpen())
        CommandLineStart();
}

bool TForm1::InternetConnectionChosen()
{
    while (InternetAttemptConnect(0) != ERROR_SUCCESS) {
        const int answer = Dialogs().MessageDlg(Handle(), "Failed in attempting to make a connection to the Internet",
            Application.Title(), MB_ABORTRETRYIGNORE | MB_ICONINFORMATION | MB_DEFBUTTON2);
        if (answer == IDABORT)
            return false;
        if (answer == IDIGNORE)
            return true;
    }
    return true;
}

void TForm1::CheckProgramUpdateOncePerDay()
{
    // Anything that fails here (no stamp, one that does not convert, a page
    // that cannot be fetched) makes one more check, whose errors pass.
    try {
        if (ProgramCheckDue(m_store->ReadValue(kOzCheck), CurrentDateTime(), UserTimeStampFormat()))
            CheckProgramUpdate();
        return;
    } catch (const std::exception&) { }
    CheckProgramUpdate();
}

void TForm1::CheckEngineUpdateOncePerHour()
{
    if (EngineCheckDue(m_store->ReadValue(kZ6Check), CurrentDateTime(), UserTimeStampFormat()))
        CheckEngineUpdate();
}

void TForm1::CheckProgramUpdate()
{
    // Stamped first: a check that finds nothing, fails or is declined still
    // counts for the day.
    m_store->WriteValue(kOzCheck, FormatShortDate(CurrentDateTime(), UserTimeStampFormat()));
    const std::string installed = m_store->ReadValue(kCurrOz);
    OfferPackage(dkProgram, installed, !installed.empty());
}

void TForm1::CheckEngineUpdate()
{
    m_store->WriteValue(kZ6Check, NowText());
    const std::string installed = m_store->ReadValue(kCurrZip);
    OfferPackage(dkEngine, installed, !installed.empty() && FileExists(InstalledLayout().Engine()));
}

void TForm1::OfferPackage(int32_t kind, const std::string& installed, bool present)
{
    // Any answer but No installs a missing package; only OK takes a newer one.
    if (!present) {
        LogUpdate("check", KindName(kind) + ": not installed");
        if (Ask(QuestionText(kind, UpdateQuestion::NotInstalled)) != IDNO)
            StartDownload(kind);
        return;
    }
    const DownloadSource source = SourceFor(kind);
    std::string name;
    try {
        name = FetchPackageName(kind, source.namePageUrl, source.pathPrefix);
    } catch (const std::exception& error) {
        LogUpdate("check", KindName(kind) + ": " + error.what());
        throw;
    }
    LogUpdate("check", KindName(kind) + ": installed " + installed + ", offered " + (name.empty() ? "none" : name));
    if (name.empty() || name == installed)
        return;
    if (Ask(QuestionText(kind, UpdateQuestion::NewVersion)) == IDOK)
        StartDownload(kind);
}

int TForm1::Ask(const std::string& question)
{
    return Dialogs().AskNoOk(Handle(), question, Application.Title());
}

std::string TForm1::FetchPackageName(int32_t kind, const std::string& pageUrl, const std::string& pathPrefix)
{
    return ScrapePackageName(Inet1.OpenURL(pageUrl, 0), pathPrefix, kind);
}

void TForm1::StartDownload(int32_t kind)
{
    // One download at a time, so that a response is handled with the kind
    // and name of its own request: a second one waits for the first.
    if (Inet1.StillExecuting() || m_receiving) {
        m_waitingDownloads.push_back(kind);
        return;
    }
    const DownloadSource source = SourceFor(kind);
    const std::string name = FetchPackageName(kind, source.namePageUrl, source.pathPrefix);
    CurrentPackageName = name;
    if (!IsPlainFileName(name))
        return;
    Inet1.Protocol = TInet::icHTTP;
    Inet1.URL = source.baseUrl;
    Inet1.Document = source.pathPrefix + name;
    CurrentDownloadKind = kind;
    Inet1.Execute(source.baseUrl + source.pathPrefix + name, "GET");
}

void TForm1::StartWaitingDownload()
{
    if (m_waitingDownloads.empty() || Inet1.StillExecuting() || m_receiving || !IsOpen())
        return;
    const int32_t kind = m_waitingDownloads.front();
    m_waitingDownloads.pop_front();
    StartDownload(kind);
}

void TForm1::Inet1StateChanged(TInet& Sender, int16_t State)
{
    const int32_t kind = CurrentDownloadKind;
    const std::string name = CurrentPackageName;
    if (!IsDownloadKind(kind))
        return;
    if (State == TInet::icError) // no answer at all: the user asked for the package
        throw OzError(DownloadFailedText(name, Sender.ResponseInfo()));
    if (State != TInet::icResponseCompleted)
        return;
    // An error page is not a package.
    if (Sender.ResponseCode() != 200)
        throw OzError(DownloadFailedText(name, ServerAnswerText(Sender.ResponseCode())));
    // Without its length a package cannot be told whole from cut short.
    const std::string length = Sender.GetHeader(kLengthHeader);
    if (length.empty())
        throw OzError(DownloadFailedText(name, MissingHeaderText(kLengthHeader)));
    const int32_t total = StrToInt(length);
    if (total < 0 || static_cast<uint32_t>(total) > TInet::kMaxBodyBytes)
        throw OzError(DownloadFailedText(name, UnacceptableSizeText(total)));

    const FlagScope receiving(m_receiving);
    const std::string packagePath = PackagePath(kind, name);
    ShowProgressRow();
    PackageFile file(packagePath);
    const bool whole = ReceivePackage(Sender, total, file, Control("ProgressBar1"), Handle());
    // A box of the receipt let other handlers run: a window closed meanwhile
    // has released the settings, and the package is abandoned.
    if (!IsOpen())
        return;
    if (!whole) {
        HideProgressRow();
        throw OzError(DownloadFailedText(name, IncompleteText()));
    }
    LogUpdate("download", name + ": " + std::to_string(total) + " bytes");
    const PackageCheck check = VerifyDownloadedPackage(kind, name, file.Path());
    LogUpdate("verify", name + (check.ok ? ": sequence " + std::to_string(check.sequence) : " refused: " + check.why));
    if (!check.ok) {
        HideProgressRow();
        Dialogs().MessageDlg(Handle(), PackageNotVerifiedText(), Application.Title(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    file.Place();
    if (kind == dkProgram)
        InstallProgramPackage(name, packagePath, check.sequence);
    else
        InstallEnginePackage(name, packagePath, check.sequence);
}

std::string TForm1::PackagePath(int32_t kind, const std::string& name) const
{
    return (kind == dkProgram ? GetTempDir() : InstalledLayout().ProgramFolder()) + "\\" + name;
}

PackageCheck TForm1::VerifyDownloadedPackage(int32_t kind, const std::string& name, const std::string& packagePath)
{
    const DownloadSource source = SourceFor(kind);
    std::string statement;
    try {
        statement = Inet1.OpenURL(source.baseUrl + source.pathPrefix + name + kStatementSuffix, 0);
    } catch (const OzError& error) {
        return {false, error.what(), 0};
    }
    const uint64_t lastSequence = StoredSequence(m_store->ReadValue(SequenceValueName(kind)));
    return VerifyPackage(statement, packagePath, kind, name, lastSequence);
}

void TForm1::RecoverEngineUpdate()
{
    const EngineUpdateArea::Outcome outcome
        = EngineUpdateArea(InstalledLayout().ProgramFolder()).Recover([this](const std::string& package, uint64_t sequence) {
              RecordEnginePackage(package, sequence);
          });
    if (outcome.kind != EngineUpdateArea::Outcome::Nothing)
        LogUpdate("recovery", SwapOutcomeText(outcome));
    // Rolled back without a file of the old engine: the engine is offered
    // again as not installed.
    if (outcome.kind == EngineUpdateArea::Outcome::Broken)
        m_store->WriteValue(kCurrZip, "");
    // The start goes on: the engine check will not unpack over it (below).
    if (outcome.kind == EngineUpdateArea::Outcome::Stuck)
        Dialogs().MessageDlg(
            Handle(), EngineUpdateStuckText(outcome.why), Application.Title(), MB_OK | MB_ICONINFORMATION);
}

void TForm1::InstallEnginePackage(const std::string& name, const std::string& packagePath, uint64_t sequence)
{
    const EngineUpdateArea area(InstalledLayout().ProgramFolder());
    const EngineUpdateArea::Record record
        = [this](const std::string& package, uint64_t number) { RecordEnginePackage(package, number); };
    // A swap left unfinished comes first: its staging folder is the one made here.
    if (const auto earlier = area.Recover(record); earlier.kind == EngineUpdateArea::Outcome::Stuck)
        throw OzError(EngineUpdateStuckText(earlier.why));
    area.MakeFreshStaging();
    // The engine folder is touched only by a package that came out whole. A
    // package that did not is not recorded, so the next check offers it
    // again; nor is one whose unpacking the window's close abandoned.
    const bool whole = UnpackArchive(packagePath, area.Staging());
    if (!IsOpen() || !whole) {
        area.RemoveStaging();
        LogUpdate("stage", name + (IsOpen() ? ": not every entry came out" : ": abandoned, the window closed"));
        if (!IsOpen())
            return;
        throw OzError(PackageNotUnpackedText(name));
    }
    LogUpdate("stage", name + ": unpacked whole");
    const EngineUpdateArea::Outcome outcome = area.Swap(name, sequence, record);
    LogUpdate("swap", name + ": " + SwapOutcomeText(outcome));
    switch (outcome.kind) {
    case EngineUpdateArea::Outcome::Nothing:
    case EngineUpdateArea::Outcome::Finished:
        return;
    case EngineUpdateArea::Outcome::Broken:
        m_store->WriteValue(kCurrZip, "");
        [[fallthrough]];
    case EngineUpdateArea::Outcome::RolledBack:
        throw OzError(EngineNotSwappedText(name, outcome.why));
    case EngineUpdateArea::Outcome::Stuck:
        throw OzError(EngineUpdateStuckText(outcome.why));
    }
}

void TForm1::RecordEnginePackage(const std::string& name, uint64_t sequence)
{
    m_store->WriteValue(kCurrZip, name);
    m_store->WriteValue(kZ6Check, NowText());
    m_store->WriteValue(SequenceValueName(dkEngine), std::to_string(sequence));
    LogUpdate("record", "engine " + name + ", sequence " + std::to_string(sequence));
}

void TForm1::InstallProgramPackage(const std::string& name, const std::string& packagePath, uint64_t sequence)
{
    const std::string folder = FreshFolderFor(packagePath);
    const bool whole = UnpackArchive(packagePath, folder);
    if (!IsOpen())
        return;
    if (!whole)
        throw OzError(PackageNotUnpackedText(name));
    // The installer records the package's number when it has installed it:
    // one that does not start, or is cancelled, leaves the package to be
    // offered again. A failed start is said in ExecuteFile's box.
    const bool started = ExecuteFile(folder + "\\setup.exe", SequenceArgument(sequence));
    LogUpdate("record",
        name + (started ? ": its installer started, told " : ": its installer did not start, not told ")
            + SequenceArgument(sequence));
    Close();
}

bool TForm1::ExecuteFile(const std::string& fileName, const std::string& parameters)
{
    const std::wstring file = Widen(fileName);
    const std::wstring arguments = Widen(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No process handle is kept, and the shell shows no error box of its own:
    // the failure is reported here.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = Handle();
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool started = ShellExecuteExW(&info) != FALSE;
    if (!started)
        Dialogs().MessageDlg(
            Handle(), "Execute " + fileName + " Fail", Application.Title(), MB_OK | MB_ICONINFORMATION);
    return started;
}

void TForm1::ShowProgressRow()
{
    Control("Panel2").SetVisible(true);
    Control("ProgressBar1").SetVisible(true);
    Control("ProgressBar1").SetPosition(0);
}

void TForm1::HideProgressRow()
{
    Control("ProgressBar1").SetPosition(0);
    Control("ProgressBar1").SetVisible(false);
    Control("Panel2").SetVisible(false);
}
