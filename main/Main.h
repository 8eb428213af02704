#pragma once
// The main window: the advertisement page, the scan target row, the three
// scan options, "Start" and "Close"; the options and the request time-out
// are kept in the settings store between runs.
#include "Forms.h"
#include "Inet.h"
#include "InstallLayout.h"
#include "PackageSignature.h"
#include "Z6.h"
#include "ziptypes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kExplorerPath[] = "C:\\WINDOWS\\EXPLORER.EXE";
// The longest path the extraction takes: its buffers hold 255 characters
// with the terminator.
inline constexpr size_t kMaxUnpackPath = 254;

// The advertisement page; its host is a build setting.
std::string AdPageUrl();

// On a screen less than 360 pixels high the window's top edge goes to 0.
bool TopAtScreenEdge(int screenHeight);

class TForm1 : public TForm {
public:
    // arguments: the program's arguments, for the command-line start.
    explicit TForm1(std::vector<std::string> arguments);
    ~TForm1() override;

    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void BitBtn1Click();
    void BitBtnStartClick();
    void BitBtnCloseClick();
    void Exit1Click();

    // Starts the engine on the target in Edit1, which it normalises in place;
    // a ".zip" target is first unpacked into a folder of the same name. An
    // unpacking that did not finish whole is said in a box; an engine that
    // cannot be started raises an error.
    void StartScan(const std::string& enginePath);
    // With exactly one program argument: Edit1 gets it and a scan starts;
    // otherwise Edit1 gets the current folder.
    void CommandLineStart();
    // Unpacks every entry of the archive into the folder, showing the
    // progress in Panel1's caption and ProgressBar1. Raises an error, before
    // anything is shown, for a path the extraction cannot take unchanged and
    // while another unpacking runs. True when every entry was unpacked. The
    // window closed in the middle abandons the unpacking; the caller then
    // finds the window closed and must leave the released settings alone.
    bool UnpackArchive(const std::string& archivePath, const std::string& targetFolder);
    // A download or an unpacking is under way: whatever would start another
    // (Start, Select Folder, the engine check) is refused meanwhile.
    bool Busy() const;
    // One report of the extraction (see UnpackProgress).
    void ShowUnpackReport(int32_t value, const TZipReport& report);

    // An engine update cut short (the program killed in the middle of its
    // swap) is finished or rolled back; run at start before anything looks at
    // the engine. A swap that can be neither is said in a box.
    void RecoverEngineUpdate();
    // The start-up sequence: connection test, the daily program check, the
    // hourly engine check, then the command-line start (Updater.cpp).
    void CheckForUpdates();
    void CheckProgramUpdate();
    void CheckEngineUpdate();
    // The package name that the page links (see ScrapePackageName).
    std::string FetchPackageName(int32_t kind, const std::string& pageUrl, const std::string& pathPrefix);
    // Sends the request for the current package of a kind; a request made
    // while another is outstanding waits for it.
    void StartDownload(int32_t kind);
    // The response of Inet1: receives, verifies and installs the package.
    void Inet1StateChanged(TInet& Sender, int16_t State);
    // Starts a file through the shell; reports a failure in a box.
    bool ExecuteFile(const std::string& fileName, const std::string& parameters);

    TInet Inet1;
    std::string CurrentPackageName;
    int32_t CurrentDownloadKind = 0;
    int64_t UnpackTotal = 0;
    int64_t UnpackDone = 0;

protected:
    void Click(const std::string& name) override;

private:
    void ReadSettings();
    void WriteSettings();
    void ConnectInet1();
    bool InternetConnectionChosen();
    void CheckProgramUpdateOncePerDay();
    void CheckEngineUpdateOncePerHour();
    // Offers a package of the kind: a missing one (present false) at once, an
    // installed one when the publisher's page names another.
    void OfferPackage(int32_t kind, const std::string& installed, bool present);
    int Ask(const std::string& question);
    // While Busy, says so in a box and returns true.
    bool RefuseWhileBusy();
    void StartWaitingDownload();
    std::string PackagePath(int32_t kind, const std::string& name) const;
    PackageCheck VerifyDownloadedPackage(int32_t kind, const std::string& name, const std::string& packagePath);
    void InstallEnginePackage(const std::string& name, const std::string& packagePath, uint64_t sequence);
    // CurrZip, Z6Check and Z6Seq of an engine package now in place.
    void RecordEnginePackage(const std::string& name, uint64_t sequence);
    void InstallProgramPackage(const std::string& name, const std::string& packagePath, uint64_t sequence);
    void ShowProgressRow();
    void HideProgressRow();

    std::vector<std::string> m_arguments;
    std::optional<TZ6> m_store;
    std::deque<int32_t> m_waitingDownloads;
    bool m_receiving = false; // inside Inet1StateChanged, which may dispatch messages while it unpacks
    bool m_unpacking = false; // inside UnpackArchive, which dispatches messages
    int m_unpackFailures = 0; // entries of the running unpacking that failed
};

// Sets a flag for its own lifetime, on every way out.
class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// The main window, reachable program-wide for the extraction's report routine.
extern TForm1* Form1;

// The report routine of UnpackArchive: shows the report on Form1.
void UnpackProgress(int32_t value, TZipReport* report);

// A path as the extraction takes it: in the system code page, at most 254
// characters. Raises an error for a longer path or one that the code page
// cannot hold exactly.
std::string ZipPathArgument(const std::string& path);
