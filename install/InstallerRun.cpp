#include "InstallerRun.h"

#include "Application.h"
#include "Dialogs.h"

#include <shlobj.h>

namespace {

// The dialogs of a silent run: no person answers, so a box becomes a line
// of the log, answered with OK; the shell's requests go on as usual.
class SilentDialogs : public TDialogs {
public:
    explicit SilentDialogs(StepLog& log)
        : m_log(log)
    { }

    int MessageDlg(HWND, const std::string& text, const std::string&, unsigned) override
    {
        m_log.Write("message", text);
        return IDOK;
    }
    int AskNoOk(HWND, const std::string& text, const std::string&) override
    {
        m_log.Write("question, answered OK", text);
        return IDOK;
    }
    std::string BrowseForFolder(HWND, const std::string&, unsigned) override { return {}; }

private:
    StepLog& m_log;
};

// A log asked for with /LOG that could not be made safely: nothing is done
// without it, and the reason is told (the window: a box; silent: the default log).
std::string LogRefusedText(const std::string& path, const std::string& why)
{
    return "The log " + path + " could not be made (" + why + "); nothing was done.";
}

int RunWithWindow(const InstallerProgram& program, const Switches& switches)
{
    StepLog log(switches.logPath);
    if (!switches.unknown.empty()) {
        log.Write("command line", "unknown switch " + switches.unknown);
        Dialogs().MessageDlg(nullptr,
            "Unknown switch: " + switches.unknown + "\r\n\r\n" + SwitchesHelpText(program.name), program.name,
            MB_OK | MB_ICONERROR);
        return kExitBadSwitch;
    }
    if (switches.help) {
        Dialogs().MessageDlg(nullptr, SwitchesHelpText(program.name), program.name, MB_OK | MB_ICONINFORMATION);
        return kExitDone;
    }
    if (!log.Refusal().empty()) {
        Dialogs().MessageDlg(
            nullptr, LogRefusedText(switches.logPath, log.Refusal()), program.name, MB_OK | MB_ICONERROR);
        return kExitFailed;
    }
    int exitCode = kExitFailed;
    // An error that leaves the program (its window could not be made) is shown and counts as failed.
    if (Application.RunProgram([&] { exitCode = program.runWindow(log, switches); }) != 0)
        exitCode = kExitFailed;
    log.Write("exit code", std::to_string(exitCode));
    return exitCode;
}

int RunSilently(const InstallerProgram& program, const Switches& switches)
{
    // The default log that cannot be made leaves the run without a log: the
    // exit code still tells the outcome.
    StepLog log(switches.logPath.empty() ? DefaultLogPath(program.defaultLogFile) : switches.logPath);
    if (!switches.unknown.empty()) {
        log.Write("command line", "unknown switch " + switches.unknown);
        return kExitBadSwitch;
    }
    // Asked for the list, not for the work: the list goes to the log.
    if (switches.help) {
        log.Write("switches", SwitchesHelpText(program.name));
        return kExitDone;
    }
    if (!switches.logPath.empty() && !log.Refusal().empty()) {
        StepLog defaultLog(DefaultLogPath(program.defaultLogFile));
        defaultLog.Write("log", LogRefusedText(switches.logPath, log.Refusal()));
        defaultLog.Write("exit code", std::to_string(kExitFailed));
        return kExitFailed;
    }
    // Without them every write below Program Files and HKEY_LOCAL_MACHINE
    // would fail one by one; nobody is there to answer a prompt for them.
    if (!IsUserAnAdmin()) {
        log.Write("administrator rights", "failed: the program runs without them; start it elevated");
        return kExitFailed;
    }
    SilentDialogs dialogs(log);
    SetDialogs(&dialogs);
    int exitCode = kExitFailed;
    Application.RunProgram([&] { exitCode = program.runSilently(log, switches); });
    SetDialogs(nullptr);
    log.Write("exit code", std::to_string(exitCode));
    return exitCode;
}

} // namespace

int RunInstallerProgram(const InstallerProgram& program)
{
    const Switches switches = ParseSwitches(CommandLineArguments());
    return switches.silent ? RunSilently(program, switches) : RunWithWindow(program, switches);
}
