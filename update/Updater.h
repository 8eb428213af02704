#pragma once
// The updater: the start-up checks of the program and the engine, and the
// walk of an accepted package from top to bottom:
//
//   name page -> package name (fetched once: the name asked about is the name
//   downloaded) -> (a program package: its update folder made) -> body into
//   NAME.part, a new file -> signed statement -> verification -> the package
//   under its own name -> unpacked -> engine swap or the program's installer
//   started -> records
//
// It owns the transfer control Inet1, the queue of downloads that wait for
// the running one, the package files and the records in the settings store.
// It meets the window and the application only through UpdaterWindow, which
// the main window implements: questions and boxes, the progress row, the
// unpacking, whether the window is still open, and the calls it posts to the
// window's thread or runs under the default error box.
#include "Inet.h"
#include "PackageKinds.h"
#include "PackageSignature.h"
#include "UpdateLock.h"
#include "Z6.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class EngineUpdateArea;

// What the updater asks of the window it works for.
class UpdaterWindow {
public:
    enum class Unpacked {
        Whole, // every entry came out
        Failed, // some entry did not
        Abandoned, // the window closed in the middle: nothing more may be done
    };
    struct UnpackOutcome {
        Unpacked kind;
        std::string why; // of Failed: the first entry that failed and why, for the log
    };

    // A question with the buttons No and OK; the answer (IDNO, IDOK, or
    // IDCANCEL for a box closed by its title bar).
    virtual int Ask(const std::string& question) = 0;
    // An information box of the MessageBox type given; the answer.
    virtual int ShowBox(const std::string& text, unsigned type) = 0;
    // The progress row below the options: shown at 0, moved, hidden.
    virtual void ShowProgressRow() = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void HideProgressRow() = 0;
    // Unpacks every entry of the archive into the folder, with progress.
    // Throws OzError for an archive or folder it cannot take.
    virtual UnpackOutcome Unpack(const std::string& archive, const std::string& folder) = 0;
    // False once the window has closed (a handler that ran in the middle of
    // a box or an unpacking may have closed it).
    virtual bool StillOpen() const = 0;
    // An unpacking runs (the updater's or a scan's), which dispatches
    // messages: the response of a download may come in the middle of it.
    virtual bool Unpacking() const = 0;
    virtual void CloseWindow() = 0;
    // The window the shell's prompts for a started installer belong to.
    virtual HWND Owner() const = 0;
    // Runs the call on the window's thread when its messages are next
    // dispatched; callable from any thread.
    virtual void Post(std::function<void()> call) = 0;
    // Runs the action; an error it throws is shown in the default error box.
    virtual void Guard(const std::function<void()>& action) = 0;

protected:
    ~UpdaterWindow() = default;
};

class TUpdater {
public:
    explicit TUpdater(UpdaterWindow& window);
    TUpdater(const TUpdater&) = delete;
    TUpdater& operator=(const TUpdater&) = delete;

    // The start's work on the installation, under the update lock
    // (UpdateLock.h): RecoverEngineUpdate, then RemoveLeftoverUpdateFolders,
    // a failure of either shown in the default error box. False when the
    // lock could not be had (another instance updates, or the name is
    // taken; the log says which): this run then leaves the installation and
    // its updates alone, and makes no update check.
    bool TidyInstallation();
    // An engine update cut short (the program killed in the middle of its
    // swap) is finished or rolled back; run at start before anything looks at
    // the engine. A swap that can be neither is said in a box.
    void RecoverEngineUpdate();
    // The folders earlier program packages were unpacked into, where their
    // installers no longer run (ProgramUpdateFolder.h); run at start.
    void RemoveLeftoverUpdateFolders();
    // The connection test, the daily program check and the hourly engine
    // check. False when the user chose to end the program for want of a
    // connection: the window is then closed.
    bool CheckForUpdates();
    void CheckProgramUpdate();
    void CheckEngineUpdate();
    // Sends the request for the named package of a kind; a request made
    // while another is outstanding waits for it. The update lock is taken
    // first and held until the package is installed or has failed; where it
    // cannot be had, the log and a box say so and nothing is fetched.
    void StartDownload(const PackageKind& kind, const std::string& name);
    // Starts a file through the shell; reports a failure in a box.
    bool ExecuteFile(const std::string& fileName, const std::string& parameters);
    // A download is outstanding, its response waits, or its package is being
    // received or installed.
    bool Busy() const;
    // A package is being received, verified, unpacked or installed.
    bool Installing() const { return m_receiving; }
    // The pause before a package's second try on a host; the third waits
    // three times as long.
    static constexpr uint32_t kRetryPauseMs = 5000;
    static constexpr int kTries = 3;
    // Shortens the pauses, for the tests.
    void SetRetryPause(uint32_t milliseconds) { m_retryPauseMs = milliseconds; }
    // The window's unpacking has ended: a response that came in the middle
    // of it is handled now.
    void UnpackingEnded();

    TInet Inet1;

private:
    // A package asked for: its kind and its name as the kind's page linked
    // it, and the try: which of the kind's package hosts (PackageHostUrls),
    // and how many tries on it so far.
    struct Download {
        const PackageKind* kind;
        std::string name;
        size_t host = 0;
        int tryNumber = 1;
        // Why the hosts before failed at their last tries: "<reason>; http://host2: <reason>".
        std::string failures = {};
    };
    // What a failed try leaves open: another on the same host after a
    // pause, or only one on the next host.
    enum class Retry { Again, Elsewhere };

    void ConnectInet1();
    // Handles a state change of Inet1, then starts the next waiting download.
    void HandleStateChange(int16_t state);
    bool InternetConnectionChosen();
    void CheckProgramUpdateOncePerDay();
    void CheckEngineUpdateOncePerHour();
    // Offers a package of the kind: a missing one (present false) at once, an
    // installed one when the publisher's page names another.
    void OfferPackage(const PackageKind& kind, const std::string& installed, bool present);
    // The package name that the kind's page links (see ScrapePackageName).
    std::string FetchPackageName(const PackageKind& kind);
    // The response of Inet1 to the download's request: receives, verifies
    // and installs the package.
    void ReceiveResponse(const Download& download, int16_t state);
    void StartWaitingDownload();
    // Sends the request of a try, asking only for what a kept part lacks.
    void SendRequest(const Download& download, uint32_t delayMs);
    // A try that failed for the reason given: the next is sent, or, with
    // every host tried, the download fails (OzError).
    void FailTry(const Download& download, const std::string& why, Retry retry);
    // "z6v26121.zip: try 2 of 3 from http://down.z6av.co.kr", for the log.
    std::string TryText(const Download& download) const;
    // The update lock, taken if it is not held yet; false when it cannot be
    // had (logged under the step given).
    bool TakeUpdateLock(const std::string& step);
    // Lets the update lock go once no download is outstanding or being installed.
    void ReleaseUpdateLockWhenIdle();
    // With no swap under way, the engine folder holds the installed
    // package's files: where it does not, that package is recorded as
    // unknown, so the engine is offered again.
    void JudgeInstalledEngine(const EngineUpdateArea& area);
    std::string PackagePath(const Download& download) const;
    PackageCheck VerifyDownloadedPackage(const Download& download, HANDLE packageFile);
    void InstallEnginePackage(const std::string& name, const std::string& packagePath, uint64_t sequence);
    // CurrZip, Z6Check and Z6Seq of an engine package now in place.
    void RecordEnginePackage(const std::string& name, uint64_t sequence);
    void InstallProgramPackage(const std::string& name, const std::string& packagePath, uint64_t sequence);

    UpdaterWindow& m_window;
    TZ6 m_records;
    std::deque<Download> m_waitingDownloads;
    // The download of the last request sent, whose response Inet1 delivers.
    std::optional<Download> m_download;
    bool m_receiving = false; // inside ReceiveResponse, which may dispatch messages while it unpacks
    // A state change that came while the window unpacked, to be handled when it ends.
    std::optional<int16_t> m_heldState;
    // The fresh folder of the program package being fetched (ProgramUpdateFolder.h),
    // made when its request is sent; its package is downloaded and unpacked there.
    std::string m_updateFolder;
    // Held from a download's request to the end of its installation.
    std::optional<UpdateLock> m_updateLock;
    // The start found the lock another's: no update this run.
    bool m_updatesLeft = false;
    uint32_t m_retryPauseMs = kRetryPauseMs;
};
