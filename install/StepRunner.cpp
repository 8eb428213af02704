#include "StepRunner.h"

#include "Switches.h"

#include <exception>
#include <string>

bool StepRunner::RunStep(const char* name, StepPolicy policy, const std::function<bool()>& step, RunResult& result)
{
    bool done = false;
    try {
        done = step();
    } catch (const std::exception& error) {
        result.failed = true;
        m_log.Write(name, std::string("failed: ") + error.what());
        m_user.ShowError(error.what());
        if (policy == StepPolicy::BestEffort)
            return true;
        result.end = RunEnd::Halted;
        return false;
    }
    if (done) {
        m_log.Write(name, "done");
        return true;
    }
    result.failed = true;
    switch (policy) {
    case StepPolicy::BestEffort:
        m_log.Write(name, "failed");
        return true;
    case StepPolicy::Abandon:
        m_log.Write(name, "failed, the installation is abandoned");
        result.end = RunEnd::Abandoned;
        return false;
    case StepPolicy::Fatal:
        break;
    }
    m_log.Write(name, "failed");
    result.end = RunEnd::Halted;
    return false;
}

int ExitCodeOf(const RunResult& result, bool restartNeeded)
{
    if (result.failed)
        return kExitFailed;
    return restartNeeded ? kExitRestartNeeded : kExitDone;
}
