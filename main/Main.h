#pragma once
// The main window: the advertisement page, the scan target row, the three
// scan options, "Start" and "Close"; the options and the request time-out
// are kept in the settings store between runs.
#include "Forms.h"
#include "UnpackFindings.h"
#include "Updater.h"
#include "Z6.h"
#include "ziptypes.h"

#include <cstdint>
#include <functional>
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

// The main window's controls and menu items by name, in its tables' order.
struct TForm1Rows {
    enum ControlId : int {
        WebBrowser1,
        Panel1,
        BitBtn1,
        Edit1,
        CheckBoxSubdir,
        PanelOptions,
        CheckBoxAll,
        CheckBoxU,
        BitBtnStart,
        BitBtnClose,
        Label2,
        Panel2,
        ProgressBar1,
    };
    enum MenuId : int { PopupMenu1 };
    enum MenuItemId : int { a1, Exit1 };
    static const std::vector<TControlSpec> kControls;
    static const std::vector<TMenuItemSpec> kMenuItems;
};

// The window the updater works for (UpdaterWindow), and the one updater.
class TForm1 : public TFormOf<TForm1Rows>, private UpdaterWindow {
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
    // a ".zip" target is first unpacked into a folder of the same name, which
    // this run makes: where that name is taken already (by a folder, a file or
    // a link) or cannot be made, an error names the folder and why, and
    // nothing is unpacked or started. What the unpacking left out or renamed
    // is said in a box. Where entries were left out, the box asks whether the
    // archive file itself is to be scanned as well (a second engine); where
    // nothing came out, the engine scans the archive file instead of the
    // folder. An engine that cannot be started raises an error.
    void StartScan(const std::string& enginePath);
    // With exactly one program argument: Edit1 gets it and a scan starts;
    // otherwise Edit1 gets the current folder.
    void CommandLineStart();
    // Unpacks every entry of the archive into the folder, showing the
    // progress in Panel1's caption and ProgressBar1. Raises an error, before
    // anything is shown, for a path the extraction cannot take unchanged and
    // while another unpacking runs. True when every entry was unpacked under
    // its own name; LastUnpack says what was not. The window closed in the
    // middle abandons the unpacking; the caller then finds the window closed
    // and must leave the released settings alone.
    bool UnpackArchive(const std::string& archivePath, const std::string& targetFolder);
    // What the last unpacking left out or renamed.
    const UnpackFindings& LastUnpack() const { return m_unpackReports.Findings(); }
    // A download or an unpacking is under way. Start and Select Folder are
    // refused only while an unpacking (or a package's installation) runs; a
    // scan may start while a download is outstanding, but the engine check a
    // missing engine makes is refused while anything is under way, since the
    // engine may be on its way.
    bool Busy() const;
    // One report of the extraction (see UnpackProgress).
    void ShowUnpackReport(int32_t value, const TZipReport& report);

    // The start-up sequence: the updater's checks (connection test, the
    // daily program check, the hourly engine check), then the command-line
    // start.
    void CheckForUpdates();
    TUpdater& Updater() { return m_updater; }

    int64_t UnpackTotal = 0;
    int64_t UnpackDone = 0;

protected:
    void Click(ControlId id) override;
    void MenuClick(MenuItemId id) override;

private:
    void ReadSettings();
    void WriteSettings();
    // While Busy, says so in a box and returns true.
    bool RefuseWhileBusy();
    // While an unpacking or a package's installation runs, says so in a box
    // and returns true.
    bool RefuseWhileUnpacking();
    // Says in a box that the work under way must finish first; true.
    bool Refuse();

    // UpdaterWindow
    int Ask(const std::string& question) override;
    int ShowBox(const std::string& text, unsigned type) override;
    void ShowProgressRow() override;
    void SetProgress(int percent) override;
    void HideProgressRow() override;
    UnpackOutcome Unpack(const std::string& archive, const std::string& folder) override;
    bool StillOpen() const override;
    bool Unpacking() const override;
    void CloseWindow() override;
    HWND Owner() const override;
    void Post(std::function<void()> call) override;
    void Guard(const std::function<void()>& action) override;

    std::vector<std::string> m_arguments;
    std::optional<TZ6> m_store;
    TUpdater m_updater{*this};
    bool m_unpacking = false; // inside UnpackArchive, which dispatches messages
    // Starts the engine on a target, placed below the window.
    void LaunchEngine(const std::string& enginePath, const std::string& target);
    // The targets the engine is started on for an archive unpacked into
    // folder, after the box that says what the unpacking left out.
    std::vector<std::string> ScanTargetsOfArchive(const std::string& archive, const std::string& folder);
    // Lets go of the folder an archive gave nothing to and removes it.
    void RemoveEmptyArchiveFolder(const std::string& folder, std::optional<ZipTarget>& held);

    // The reports of the running (or last) unpacking.
    UnpackCollector m_unpackReports{""};
};

// The main window, reachable program-wide for the extraction's report routine.
extern TForm1* Form1;

// The report routine of UnpackArchive: shows the report on Form1.
void UnpackProgress(int32_t value, TZipReport* report);

// A path as the extraction takes it: in the system code page, at most 254
// characters. Raises an error for a longer path or one that the code page
// cannot hold exactly.
std::string ZipPathArgument(const std::string& path);
