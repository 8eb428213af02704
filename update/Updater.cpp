// The updater's checks and the walk of a package (Updater.h).
#include "Updater.h"

#include "DateTimeText.h"
#include "EngineSwap.h"
#include "Files.h"
#include "FlagScope.h"
#include "InstallLayout.h"
#include "NewFile.h"
#include "OzError.h"
#include "Percent.h"
#include "ProgramUpdateFolder.h"
#include "ShellStart.h"
#include "SysUtils.h"
#include "Text.h"
#include "UpdateFolders.h"
#include "UpdateLog.h"
#include "UpdateRules.h"
#include "UpdateTexts.h"

#include <wininet.h>

namespace {

constexpr char kLengthHeader[] = "Content-Length";

std::string SwapOutcomeText(const EngineUpdateArea::Outcome& outcome)
{
    static constexpr const char* kKinds[] = {"nothing to do", "finished", "rolled back",
        "rolled back, an old file missing", "neither finished nor rolled back",
        "no swap under way, a file in the journal's place that is no journal set aside as"};
    const std::string kind = kKinds[outcome.kind];
    return outcome.why.empty() ? kind : kind + ": " + outcome.why;
}

// The kind's check stamp for now.
std::string StampNow(const PackageKind& kind)
{
    return CheckStampText(kind, CurrentDateTime(), UserTimeStampFormat());
}

// A new file at path, never one found there nor one reached through a link.
KernelHandle CreatePackageFile(const std::string& path)
{
    NewFile file = CreateNewFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (!file.elsewhere.empty())
        throw OzError(LeadsElsewhereText(path, file.elsewhere));
    if (!file.handle)
        throw OzError(path + ": " + SystemErrorText(file.error));
    return std::move(file.handle);
}

// The file an earlier try or run kept at path, opened as itself (never
// through a link at its name or on its way, never one with a second name), or
// else a new one.
KernelHandle OpenPartFile(const std::string& path)
{
    NewFile kept = OpenOwnFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (!kept.elsewhere.empty())
        throw OzError(LeadsElsewhereText(path, kept.elsewhere));
    if (kept.error == ERROR_FILE_NOT_FOUND || kept.error == ERROR_PATH_NOT_FOUND)
        return CreatePackageFile(path);
    if (!kept.handle)
        throw OzError(path + ": " + SystemErrorText(kept.error));
    return std::move(kept.handle);
}

int64_t SizeOfFileAt(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// What tells the server's file apart from another of its name in If-Range:
// a strong ETag, or else the Last-Modified date; empty when it sent neither.
std::string Validator(const TInet& inet)
{
    const std::string tag = inet.GetHeader("ETag");
    if (!tag.empty() && tag.rfind("W/", 0) != 0)
        return tag;
    return inet.GetHeader("Last-Modified");
}

// The package being received, under a name of its own beside the package's
// (".part"), and held open while it is received and, whole, past its
// verification and its unpacking: the handle shares reading alone, so no
// other process can write, rename or delete the file while it is checked and
// used. The extraction opens it by path, to read: both kinds of package lie
// in folders that only administrators may write (the program folder, a
// program update's folder), where no process of the user can put another
// file at that path. A download cut off keeps what it has for the next try
// or run, which opens the file again as itself. Verified, it takes the
// package's name through the same handle; the rename replaces an earlier
// package of that name (or a link standing there, never the link's target),
// which stays as it was until then. A refused or empty package is deleted
// when the object goes.
class PackageFile {
public:
    explicit PackageFile(const std::string& packagePath)
        : m_packagePath(packagePath)
        , m_handle(OpenPartFile(packagePath + ".part"))
    {
        SetFilePointerEx(m_handle.Get(), LARGE_INTEGER{}, nullptr, FILE_END);
    }
    ~PackageFile()
    {
        if (!m_placed && (m_discarded || Size() == 0))
            MarkForDeletion(m_handle.Get());
    }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    HANDLE Handle() const { return m_handle.Get(); }
    int64_t Size() const
    {
        LARGE_INTEGER size{};
        return GetFileSizeEx(m_handle.Get(), &size) ? size.QuadPart : 0;
    }
    // Empties the file, for a body sent from its start.
    void Restart()
    {
        if (!SetFilePointerEx(m_handle.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(m_handle.Get()))
            throw OzError(m_packagePath + ".part: " + SystemErrorText(GetLastError()));
    }
    // Appends; the bytes stored, which may be fewer than given; throws when the write fails outright.
    DWORD Write(const std::vector<uint8_t>& bytes)
    {
        DWORD written = 0;
        if (!WriteFile(m_handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            throw OzError(SystemErrorText(GetLastError()));
        return written;
    }
    // Gives the verified package its own name, replacing an earlier one.
    void Place()
    {
        if (!RenameThrough(m_handle.Get(), m_packagePath))
            throw OzError(m_packagePath + ": " + SystemErrorText(GetLastError()));
        m_placed = true;
    }
    // Not to be resumed: deleted when the object goes.
    void Discard() { m_discarded = true; }

private:
    std::string m_packagePath;
    KernelHandle m_handle;
    bool m_placed = false;
    bool m_discarded = false;
};

// Runs a step of a package's way; whatever ends it is logged with its reason
// and passed on.
template <typename Step> void LoggingFailure(const std::string& name, Step step)
{
    try {
        step();
    } catch (const std::exception& error) {
        LogUpdate("failed", name + ": " + error.what());
        throw;
    }
}

// Reads the body of total bytes in the requests of ChunkedRead into the file
// while the bar follows the whole, of which the file held the first bytes
// before. True when exactly the announced bytes arrived.
bool ReceivePackage(TInet& inet, int32_t total, int64_t before, int64_t whole, PackageFile& file, UpdaterWindow& window)
{
    ChunkedRead read(total);
    int64_t received = 0;
    while (!read.Finished()) {
        int32_t request = read.Request();
        const std::vector<uint8_t> bytes = inet.GetChunk(request, 1);
        const auto count = static_cast<int32_t>(bytes.size());
        if (count > 0 && file.Write(bytes) < bytes.size())
            window.ShowBox("File Write error", MB_OK | MB_ICONINFORMATION);
        read.Received(count);
        received += count;
        if (count > 0)
            window.SetProgress(ProgressPercent(before + received, whole));
    }
    // The control holds the whole response: a body that ended early, or one
    // longer than announced, is not the package.
    int32_t more = 1;
    return read.Complete() && inet.ResponseInfo().empty() && inet.GetChunk(more, 1).empty();
}

} // namespace

TUpdater::TUpdater(UpdaterWindow& window)
    : m_window(window)
{
    ConnectInet1();
}

void TUpdater::ConnectInet1()
{
    Inet1.SetPoster([this](std::function<void()> call) { m_window.Post(std::move(call)); });
    Inet1.OnStateChanged = [this](TInet&, int16_t state) {
        // One unpacking at a time: a response that comes while the window
        // unpacks (a scan's archive) waits for its end.
        if (m_window.Unpacking()) {
            m_heldState = state;
            return;
        }
        HandleStateChange(state);
    };
}

void TUpdater::HandleStateChange(int16_t state)
{
    if (m_download) {
        const Download download = *m_download;
        m_window.Guard([&] { LoggingFailure(download.name, [&] { ReceiveResponse(download, state); }); });
    }
    m_window.Guard([&] { StartWaitingDownload(); });
    ReleaseUpdateLockWhenIdle();
}

void TUpdater::UnpackingEnded()
{
    if (!m_heldState)
        return;
    const int16_t state = *m_heldState;
    m_heldState.reset();
    if (m_window.StillOpen())
        HandleStateChange(state);
}

bool TUpdater::TakeUpdateLock(const std::string& step)
{
    if (m_updateLock)
        return true;
    UpdateLock lock = UpdateLock::Take(InstalledLayout().ProgramFolder());
    if (!lock.Granted()) {
        LogUpdate(step, lock.Why());
        return false;
    }
    if (lock.Status() == UpdateLock::State::Unprivileged)
        LogUpdate(step, lock.Why());
    m_updateLock.emplace(std::move(lock));
    return true;
}

void TUpdater::ReleaseUpdateLockWhenIdle()
{
    // A download still waiting then is one the closed window will never start.
    if (!Busy())
        m_updateLock.reset();
}

bool TUpdater::TidyInstallation()
{
    if (!TakeUpdateLock("start")) {
        m_updatesLeft = true;
        return false;
    }
    m_window.Guard([this] { RecoverEngineUpdate(); });
    m_window.Guard([this] { RemoveLeftoverUpdateFolders(); });
    ReleaseUpdateLockWhenIdle();
    return true;
}

bool TUpdater::CheckForUpdates()
{
    if (m_updatesLeft)
        return true;
    if (!InternetConnectionChosen()) {
        m_window.CloseWindow();
        return false;
    }
    // A failing check is reported, and the start goes on: offline, the
    // checks fail, but a scan needs no network.
    m_window.Guard([this] {
        CheckProgramUpdateOncePerDay();
        CheckEngineUpdateOncePerHour();
    });
    return true;
}

bool TUpdater::InternetConnectionChosen()
{
    while (InternetAttemptConnect(0) != ERROR_SUCCESS) {
        const int answer = m_window.ShowBox("Failed in attempting to make a connection to the Internet",
            MB_ABORTRETRYIGNORE | MB_ICONINFORMATION | MB_DEFBUTTON2);
        if (answer == IDABORT)
            return false;
        if (answer == IDIGNORE)
            return true;
    }
    return true;
}

void TUpdater::CheckProgramUpdateOncePerDay()
{
    // Anything that fails here (no stamp, one that does not convert, a page
    // that cannot be fetched) makes one more check, whose errors pass.
    try {
        if (ProgramCheckDue(
                m_records.ReadValue(kProgramPackage.checkStampValue), CurrentDateTime(), UserTimeStampFormat()))
            CheckProgramUpdate();
        return;
    } catch (const std::exception&) { }
    CheckProgramUpdate();
}

void TUpdater::CheckEngineUpdateOncePerHour()
{
    if (EngineCheckDue(m_records.ReadValue(kEnginePackage.checkStampValue), CurrentDateTime(), UserTimeStampFormat()))
        CheckEngineUpdate();
}

void TUpdater::CheckProgramUpdate()
{
    // Stamped first: a check that finds nothing, fails or is declined still
    // counts for the day.
    m_records.WriteValue(kProgramPackage.checkStampValue, StampNow(kProgramPackage));
    const std::string installed = m_records.ReadValue(kProgramPackage.installedValue);
    OfferPackage(kProgramPackage, installed, !installed.empty());
}

void TUpdater::CheckEngineUpdate()
{
    m_records.WriteValue(kEnginePackage.checkStampValue, StampNow(kEnginePackage));
    const std::string installed = m_records.ReadValue(kEnginePackage.installedValue);
    OfferPackage(kEnginePackage, installed, !installed.empty() && IsFile(InstalledLayout().Engine()));
}

void TUpdater::OfferPackage(const PackageKind& kind, const std::string& installed, bool present)
{
    const auto fetchName = [&] {
        try {
            return FetchPackageName(kind);
        } catch (const std::exception& error) {
            LogUpdate("check", std::string(kind.name) + ": " + error.what());
            throw;
        }
    };
    // A missing package is asked about before its page is fetched, and any
    // answer but No takes it; an installed one is compared with the page's
    // name, and only OK takes the newer one. Either way the name fetched
    // here is the one downloaded.
    if (!present) {
        LogUpdate("check", std::string(kind.name) + ": not installed");
        if (m_window.Ask(QuestionText(kind, UpdateQuestion::NotInstalled)) != IDNO)
            StartDownload(kind, fetchName());
        return;
    }
    const std::string name = fetchName();
    LogUpdate(
        "check", std::string(kind.name) + ": installed " + installed + ", offered " + (name.empty() ? "none" : name));
    if (name.empty() || name == installed)
        return;
    if (m_window.Ask(QuestionText(kind, UpdateQuestion::NewVersion)) == IDOK)
        StartDownload(kind, name);
}

std::string TUpdater::FetchPackageName(const PackageKind& kind)
{
    return ScrapePackageName(Inet1.OpenURL(NamePageUrl(kind), 0), kind);
}

void TUpdater::StartDownload(const PackageKind& kind, const std::string& name)
{
    // One download at a time, so that a response is handled with the kind
    // and name of its own request: a second one waits for the first.
    if (Busy()) {
        m_waitingDownloads.push_back({&kind, name});
        return;
    }
    if (!IsPlainFileName(name)) {
        LogUpdate("download", std::string(kind.name) + ": the page names no plain file name: " + name);
        return;
    }
    // From the request to the end of the package's installation the
    // installation is this instance's alone.
    if (!TakeUpdateLock("download")) {
        m_window.ShowBox(UpdateLockedText(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A program package is downloaded into the folder its installer will run
    // from, made first: a user who may not make it is told so before the
    // package is fetched.
    if (kind.destination == PackageDestination::FreshUpdateFolder) {
        try {
            LoggingFailure(name, [&] { m_updateFolder = MakeProgramUpdateFolder(InstalledLayout().ProgramFolder()); });
        } catch (...) {
            ReleaseUpdateLockWhenIdle();
            throw;
        }
    }
    try {
        SendRequest({&kind, name}, 0);
    } catch (const std::exception&) {
        ReleaseUpdateLockWhenIdle();
        throw;
    }
}

void TUpdater::StartWaitingDownload()
{
    if (m_waitingDownloads.empty() || Busy() || !m_window.StillOpen())
        return;
    const Download next = m_waitingDownloads.front();
    m_waitingDownloads.pop_front();
    StartDownload(*next.kind, next.name);
}

bool TUpdater::Busy() const
{
    return m_receiving || Inet1.StillExecuting() || m_heldState.has_value();
}

void TUpdater::ReceiveResponse(const Download& download, int16_t state)
{
    if (state == TInet::icError) // no answer at all: the user asked for the package
        return FailTry(download, Inet1.ResponseInfo(), Retry::Again);
    if (state != TInet::icResponseCompleted)
        return;
    // An error page is not a package; a server's own error may pass, an
    // answer that the package is not there does not (416: the kept part is
    // not a beginning of the server's file).
    const uint32_t status = Inet1.ResponseCode();
    if (status != 200 && status != 206) {
        if (status == 416)
            PackageFile(PackagePath(download)).Discard();
        return FailTry(
            download, ServerAnswerText(status), status >= 500 || status == 416 ? Retry::Again : Retry::Elsewhere);
    }
    // Without its length a package cannot be told whole from cut short.
    const std::string length = Inet1.GetHeader(kLengthHeader);
    if (length.empty())
        return FailTry(download, MissingHeaderText(kLengthHeader), Retry::Elsewhere);
    const int32_t total = StrToInt(length);
    if (total < 0 || static_cast<uint32_t>(total) > TInet::kMaxBodyBytes)
        return FailTry(download, UnacceptableSizeText(total), Retry::Elsewhere);

    const FlagScope receiving(m_receiving);
    const PackageKind& kind = *download.kind;
    const std::string& name = download.name;
    const std::string packagePath = PackagePath(download);
    PackageFile file(packagePath);
    // A 206 carries the rest of the file from what the part holds, and
    // nothing else; a 200 the whole file, which starts the part again.
    int64_t before = 0;
    int64_t whole = total;
    if (status == 206) {
        const std::optional<ByteRange> range = ParseContentRange(Inet1.GetHeader("Content-Range"));
        if (!range || range->first != file.Size() || range->last != range->whole - 1
            || range->last - range->first + 1 != total || range->whole > TInet::kMaxBodyBytes) {
            file.Discard();
            return FailTry(download, UnexpectedRangeText(Inet1.GetHeader("Content-Range")), Retry::Again);
        }
        before = range->first;
        whole = range->whole;
    } else {
        file.Restart();
        m_records.WriteValue(kind.resumeValue, name + " " + Validator(Inet1));
    }
    m_window.ShowProgressRow();
    const bool complete = ReceivePackage(Inet1, total, before, whole, file, m_window);
    // A box of the receipt let other handlers run: a window closed meanwhile
    // has ended the program's work, and the package is abandoned.
    if (!m_window.StillOpen())
        return;
    if (!complete) {
        m_window.HideProgressRow();
        // What a cut connection brought is kept for the next try; a body
        // longer than announced is not the package.
        const std::string cut = Inet1.ResponseInfo();
        if (cut.empty())
            file.Discard();
        return FailTry(download, cut.empty() ? IncompleteText() : IncompleteText() + " (" + cut + ")",
            cut.empty() ? Retry::Elsewhere : Retry::Again);
    }
    const std::string host = PackageHostUrls(kind)[download.host];
    LogUpdate("download",
        name + ": " + std::to_string(whole) + " bytes from " + host
            + (before > 0 ? ", resumed at " + std::to_string(before) : std::string()));
    const PackageCheck check = VerifyDownloadedPackage(download, file.Handle());
    LogUpdate("verify", name + (check.ok ? ": sequence " + std::to_string(check.sequence) : " refused: " + check.why));
    // Judged, the part is done with: it is installed or deleted.
    m_records.WriteValue(kind.resumeValue, "");
    if (!check.ok) {
        file.Discard();
        m_window.HideProgressRow();
        m_window.ShowBox(PackageNotVerifiedText(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    file.Place();
    if (kind.destination == PackageDestination::FreshUpdateFolder)
        InstallProgramPackage(name, packagePath, check.sequence);
    else
        InstallEnginePackage(name, packagePath, check.sequence);
}

void TUpdater::FailTry(const Download& download, const std::string& why, Retry retry)
{
    const std::vector<std::string> hosts = PackageHostUrls(*download.kind);
    // The first host's reason as it stands, a later one's with its host.
    const std::string failures = (download.failures.empty() ? "" : download.failures + "; ")
        + (download.host == 0 ? why : hosts[download.host] + ": " + why);
    Download next = download;
    if (retry == Retry::Again && download.tryNumber < kTries) {
        ++next.tryNumber;
    } else if (download.host + 1 < hosts.size()) {
        ++next.host;
        next.tryNumber = 1;
        next.failures = failures;
    } else {
        LogUpdate("download", TryText(download) + " failed: " + why);
        throw OzError(DownloadFailedText(download.name, failures));
    }
    const uint32_t pause = next.host == download.host ? m_retryPauseMs * (download.tryNumber == 1 ? 1 : 3) : 0;
    LogUpdate("download",
        TryText(download) + " failed: " + why + "; next " + TryText(next)
            + (pause > 0 ? " in " + std::to_string(pause) + " ms" : std::string()));
    if (m_window.StillOpen())
        SendRequest(next, pause);
}

std::string TUpdater::TryText(const Download& download) const
{
    return download.name + ": try " + std::to_string(download.tryNumber) + " of " + std::to_string(kTries) + " from "
        + PackageHostUrls(*download.kind)[download.host];
}

void TUpdater::SendRequest(const Download& download, uint32_t delayMs)
{
    const PackageKind& kind = *download.kind;
    // What a kept part holds is asked for no more: the rest of the file, if it
    // is still the file the part began with (If-Range: the server sends it
    // whole otherwise). The part is opened as itself when the answer comes,
    // and the answer's range must start where the part then ends.
    std::string headers;
    if (const int64_t kept = SizeOfFileAt(PackagePath(download) + ".part"); kept > 0) {
        headers = "Range: bytes=" + std::to_string(kept) + "-\r\n";
        const std::string record = m_records.ReadValue(kind.resumeValue);
        const std::string validator
            = record.rfind(download.name + " ", 0) == 0 ? record.substr(download.name.size() + 1) : "";
        if (!validator.empty())
            headers += "If-Range: " + validator + "\r\n";
    }
    m_download = download;
    Inet1.Execute(PackageUrlOn(PackageHostUrls(kind)[download.host], kind, download.name), "GET", headers, delayMs);
}

std::string TUpdater::PackagePath(const Download& download) const
{
    const bool ownFolder = download.kind->destination == PackageDestination::FreshUpdateFolder;
    return Join(ownFolder ? m_updateFolder : InstalledLayout().ProgramFolder(), download.name);
}

PackageCheck TUpdater::VerifyDownloadedPackage(const Download& download, HANDLE packageFile)
{
    const PackageKind& kind = *download.kind;
    std::string statement;
    try {
        statement = Inet1.OpenURL(
            PackageUrlOn(PackageHostUrls(kind)[download.host], kind, download.name + kStatementSuffix), 0);
    } catch (const OzError& error) {
        return {false, error.what(), 0};
    }
    const uint64_t lastSequence = StoredSequence(m_records.ReadValue(kind.sequenceValue));
    return VerifyPackage(statement, packageFile, kind, download.name, lastSequence);
}

void TUpdater::RecoverEngineUpdate()
{
    const EngineUpdateArea area(InstalledLayout().ProgramFolder());
    const EngineUpdateArea::Outcome outcome = area.Recover(
        [this](const std::string& package, uint64_t sequence) { RecordEnginePackage(package, sequence); });
    if (outcome.kind != EngineUpdateArea::Outcome::Nothing || !outcome.why.empty())
        LogUpdate("recovery", SwapOutcomeText(outcome));
    // Rolled back without a file of the old engine: the engine is offered
    // again as not installed.
    if (outcome.kind == EngineUpdateArea::Outcome::Broken)
        m_records.WriteValue(kEnginePackage.installedValue, "");
    if (outcome.kind == EngineUpdateArea::Outcome::SetAside)
        JudgeInstalledEngine(area);
    // The start goes on: the engine check will not unpack over it (below).
    if (outcome.kind == EngineUpdateArea::Outcome::Stuck)
        m_window.ShowBox(EngineUpdateStuckText(outcome.why), MB_OK | MB_ICONINFORMATION);
}

void TUpdater::JudgeInstalledEngine(const EngineUpdateArea& area)
{
    const std::string installed = m_records.ReadValue(kEnginePackage.installedValue);
    if (installed.empty())
        return; // nothing recorded: the engine is offered as not installed
    const std::optional<std::vector<TreeItem>> listed = IsPlainFileName(installed)
        ? ArchiveContents(Join(InstalledLayout().ProgramFolder(), installed))
        : std::nullopt;
    if (!listed) {
        LogUpdate(
            "recovery", "the installed engine package " + installed + " cannot be read: the engine is kept as it is");
        return;
    }
    const std::string difference = area.EngineDifference(*listed);
    if (difference.empty()) {
        LogUpdate("recovery", "the engine is the installed package " + installed + " whole");
        return;
    }
    LogUpdate("recovery",
        "the engine is not the installed package " + installed + " whole (" + difference + "): it is offered again");
    m_records.WriteValue(kEnginePackage.installedValue, "");
}

void TUpdater::RemoveLeftoverUpdateFolders()
{
    RemoveProgramUpdateFolders(InstalledLayout().ProgramFolder());
}

void TUpdater::InstallEnginePackage(const std::string& name, const std::string& packagePath, uint64_t sequence)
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
    const UpdaterWindow::UnpackOutcome unpacked = m_window.Unpack(packagePath, area.Staging());
    if (unpacked.kind != UpdaterWindow::Unpacked::Whole) {
        area.RemoveStaging();
        const bool abandoned = unpacked.kind == UpdaterWindow::Unpacked::Abandoned;
        LogUpdate("stage",
            name
                + (abandoned ? ": abandoned, the window closed" : ": not every entry came out, first " + unpacked.why));
        if (abandoned)
            return;
        throw OzError(PackageNotUnpackedText(name));
    }
    // What the staging folder holds must be what the package lists, and
    // nothing else: a folder changed under the unpacking is never swapped in.
    const std::optional<std::vector<TreeItem>> listed = ArchiveContents(packagePath);
    const std::string difference
        = listed ? area.StagingDifference(*listed) : std::string("the package's list of entries cannot be read");
    if (!difference.empty()) {
        area.RemoveStaging();
        LogUpdate("stage", name + ": the staging folder is not the package: " + difference);
        throw OzError(PackageNotUnpackedText(name));
    }
    LogUpdate("stage", name + ": unpacked whole");
    const EngineUpdateArea::Outcome outcome = area.Swap(name, sequence, record);
    LogUpdate("swap", name + ": " + SwapOutcomeText(outcome));
    switch (outcome.kind) {
    case EngineUpdateArea::Outcome::Nothing:
    case EngineUpdateArea::Outcome::Finished:
    case EngineUpdateArea::Outcome::SetAside: // not an outcome of a swap
        return;
    case EngineUpdateArea::Outcome::Broken:
        m_records.WriteValue(kEnginePackage.installedValue, "");
        [[fallthrough]];
    case EngineUpdateArea::Outcome::RolledBack:
        throw OzError(EngineNotSwappedText(name, outcome.why));
    case EngineUpdateArea::Outcome::Stuck:
        throw OzError(EngineUpdateStuckText(outcome.why));
    }
}

void TUpdater::RecordEnginePackage(const std::string& name, uint64_t sequence)
{
    m_records.WriteValue(kEnginePackage.installedValue, name);
    m_records.WriteValue(kEnginePackage.checkStampValue, StampNow(kEnginePackage));
    m_records.WriteValue(kEnginePackage.sequenceValue, std::to_string(sequence));
    LogUpdate("record", "engine " + name + ", sequence " + std::to_string(sequence));
}

void TUpdater::InstallProgramPackage(const std::string& name, const std::string& packagePath, uint64_t sequence)
{
    // Beside the package, in its update folder: not the temporary folder,
    // where any process of the user could change the package or the installer
    // between the verification and the installer's elevated start.
    const std::string folder = m_updateFolder;
    const UpdaterWindow::UnpackOutcome unpacked = m_window.Unpack(packagePath, folder);
    if (unpacked.kind == UpdaterWindow::Unpacked::Abandoned)
        return;
    if (unpacked.kind == UpdaterWindow::Unpacked::Failed) {
        LogUpdate("stage", name + ": not every entry came out, first " + unpacked.why);
        throw OzError(PackageNotUnpackedText(name));
    }
    // The installer records the package's number when it has installed it:
    // one that does not start, or is cancelled, leaves the package to be
    // offered again. A failed start is said in ExecuteFile's box.
    const bool started = ExecuteFile(folder + "\\setup.exe", SequenceArgument(sequence));
    LogUpdate("record",
        name + (started ? ": its installer started, told " : ": its installer did not start, not told ")
            + SequenceArgument(sequence));
    m_window.CloseWindow();
}

bool TUpdater::ExecuteFile(const std::string& fileName, const std::string& parameters)
{
    const bool started = StartThroughShell({m_window.Owner(), "", fileName, parameters, SW_SHOWNORMAL}) == 0;
    if (!started)
        m_window.ShowBox("Execute " + fileName + " Fail", MB_OK | MB_ICONINFORMATION);
    return started;
}
