// The step runner obeys each row's policy: which steps run, how the run ends,
// what the log says, which error the user is shown, and the exit code.
#include "StepRunner.h"

#include "OzError.h"
#include "WindowDriving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Act { Done, Refuse, Throw };

// Three steps; the middle one does what the case asks.
class Work {
public:
    explicit Work(Act middle)
        : m_middle(middle)
    { }
    bool First() { return Ran("first"); }
    bool Middle()
    {
        Ran("middle");
        if (m_middle == Act::Throw)
            throw OzError("the disk is full");
        return m_middle == Act::Done;
    }
    bool Last() { return Ran("last"); }

    std::vector<std::string> ran;

private:
    bool Ran(const char* step)
    {
        ran.push_back(step);
        return true;
    }
    Act m_middle;
};

// Records the errors it is shown.
class RecordingUser : public InstallerUser {
public:
    bool Attended() const override { return true; }
    HWND Owner() const override { return nullptr; }
    void ShowError(const std::string& text) const override { shown.push_back(text); }

    mutable std::vector<std::string> shown;
};

TEST(StepRunnerTest, EachPolicyDecidesWhatAFailedStepDoesToTheRun)
{
    const struct {
        StepPolicy policy;
        Act middle;
        RunEnd end;
        const char* middleLine; // the middle step's line of the log
        bool lastRuns;
        bool errorShown;
        int exitCode;
    } cases[] = {
        {StepPolicy::Fatal, Act::Done, RunEnd::Completed, "middle: done", true, false, 0},
        {StepPolicy::Fatal, Act::Throw, RunEnd::Halted, "middle: failed: the disk is full", false, true, 1603},
        {StepPolicy::Fatal, Act::Refuse, RunEnd::Halted, "middle: failed", false, false, 1603},
        {StepPolicy::Abandon, Act::Refuse, RunEnd::Abandoned, "middle: failed, the installation is abandoned", false,
            false, 1603},
        {StepPolicy::Abandon, Act::Throw, RunEnd::Halted, "middle: failed: the disk is full", false, true, 1603},
        {StepPolicy::BestEffort, Act::Throw, RunEnd::Completed, "middle: failed: the disk is full", true, true, 1603},
        {StepPolicy::BestEffort, Act::Refuse, RunEnd::Completed, "middle: failed", true, false, 1603},
    };
    const std::string logPath = TempFolder() + "\\ozvik step runner test.log";
    for (const auto& c : cases) {
        std::string expectedLog = "first: done\r\n" + std::string(c.middleLine) + "\r\n";
        std::vector<std::string> expectedRan = {"first", "middle"};
        if (c.lastRuns) {
            expectedLog += "last: done\r\n";
            expectedRan.push_back("last");
        }
        const Step<Work> steps[] = {
            {"first", StepPolicy::Fatal, &Work::First},
            {"middle", c.policy, &Work::Middle},
            {"last", StepPolicy::Fatal, &Work::Last},
        };
        Work work(c.middle);
        RecordingUser user;
        RunResult result;
        {
            StepLog log(logPath);
            result = StepRunner(log, user).Run(work, steps);
        }
        EXPECT_EQ(result.end, c.end) << c.middleLine;
        EXPECT_EQ(work.ran, expectedRan) << c.middleLine;
        EXPECT_EQ(ReadAll(logPath), expectedLog);
        EXPECT_EQ(user.shown, c.errorShown ? std::vector<std::string>{"the disk is full"} : std::vector<std::string>{})
            << c.middleLine;
        EXPECT_EQ(ExitCodeOf(result, false), c.exitCode) << c.middleLine;
    }
    DeleteFileW(Widen(logPath).c_str());
}

TEST(StepRunnerTest, ARunThatLeftAFileToTheNextRestartSaysSoUnlessItFailed)
{
    EXPECT_EQ(ExitCodeOf({RunEnd::Completed, false}, true), 3010);
    EXPECT_EQ(ExitCodeOf({RunEnd::Completed, true}, true), 1603);
}

} // namespace
