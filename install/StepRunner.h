#pragma once
// The installation and the removal are tables of named steps, run in order by
// one runner. What a failure does is the step's policy, written in its row:
//
//   Fatal       the run stops there and has failed
//   Abandon     as Fatal; and a step that returns false has told the user why
//               and gives the run up (the installer then closes)
//   BestEffort  the failure is logged and the next step runs; the run has failed
//
// A step fails by throwing (the error is logged and shown to the user) or by
// returning false (it has said why itself). Each step's outcome is one line of
// the step log under the step's name: "done", "failed", "failed: <error>", or
// "failed, the installation is abandoned".
#include "InstallerUser.h"
#include "StepLog.h"

#include <cstddef>
#include <functional>

enum class StepPolicy { Fatal, Abandon, BestEffort };

// A row of a table of steps carried out by a Work object.
template <typename Work> struct Step {
    const char* name; // as the log names it
    StepPolicy policy;
    bool (Work::*run)();
};

// How a run ended.
enum class RunEnd {
    Completed, // every step ran (a best-effort one may have failed)
    Halted, // a fatal step failed
    Abandoned, // an abandoning step gave the run up
};

struct RunResult {
    RunEnd end = RunEnd::Completed;
    bool failed = false; // a step failed, whatever its policy
};

class StepRunner {
public:
    StepRunner(StepLog& log, const InstallerUser& user)
        : m_log(log)
        , m_user(user)
    { }

    template <typename Work, size_t N> RunResult Run(Work& work, const Step<Work> (&steps)[N])
    {
        RunResult result;
        for (const Step<Work>& step : steps) {
            const auto run = [&work, &step] { return (work.*step.run)(); };
            if (!RunStep(step.name, step.policy, run, result))
                break;
        }
        return result;
    }

private:
    // Runs one step and logs it; false when the run stops there.
    bool RunStep(const char* name, StepPolicy policy, const std::function<bool()>& step, RunResult& result);

    StepLog& m_log;
    const InstallerUser& m_user;
};

// The exit code (Switches.h) of a run that ended with result.
int ExitCodeOf(const RunResult& result, bool restartNeeded);
