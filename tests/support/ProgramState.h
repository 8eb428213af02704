#pragma once
// What the tests of the main program set and read around it: the update
// checks' stamps in the settings, the engine at its path, and the report the
// demo engine writes (OZVIK_ENGINE_REPORT).
#include "DateTimeText.h"
#include "UpdateRules.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <string>
#include <vector>

#include <windows.h>

// The moment seconds after the local time now, on the clock the program reads.
inline DateTime LocalTimeIn(int seconds)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME file;
    SystemTimeToFileTime(&local, &file);
    ULARGE_INTEGER ticks;
    ticks.LowPart = file.dwLowDateTime;
    ticks.HighPart = file.dwHighDateTime;
    ticks.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000;
    file.dwLowDateTime = ticks.LowPart;
    file.dwHighDateTime = ticks.HighPart;
    FileTimeToSystemTime(&file, &local);
    return DateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

// A stamp made now counts as a check only until the clock rule of the
// program's checks (once per clock hour for the engine, once per calendar day
// for the program) finds it due again: at the end of the hour. Where that
// comes within seconds, waits for the next hour to begin, so that stamps made
// after the wait hold for at least so long.
inline void WaitUntilStampsHold(int seconds)
{
    const TimeStampFormat& format = UserTimeStampFormat();
    for (;;) {
        const DateTime now = CurrentDateTime();
        const DateTime later = LocalTimeIn(seconds);
        if (!ProgramCheckDue(FormatShortDate(now, format), later, format)
            && !EngineCheckDue(FormatDateTimeText(now, format), later, format))
            return;
        Sleep(1000);
    }
}

// The longest a test of the main program counts on stamps made for it.
inline constexpr int kStampsHoldSeconds = 120;

// As right after an installation: both checks were made just now, so a start
// makes neither (a test of the checks clears the stamps it needs).
inline void StampChecksNow()
{
    WaitUntilStampsHold(kStampsHoldSeconds);
    const DateTime now = CurrentDateTime();
    TZ6().WriteValue("OzCheck", FormatShortDate(now, UserTimeStampFormat()));
    TZ6().WriteValue("Z6Check", FormatDateTimeText(now, UserTimeStampFormat()));
}

// Copies the built engine to path; an engine of an earlier case may still be
// ending and hold the file there (bounded retries).
inline bool PlaceEngine(const std::string& builtEngine, const std::string& path)
{
    for (int i = 0; i < 200; ++i) {
        if (CopyFileW(Widen(builtEngine).c_str(), Widen(path).c_str(), FALSE))
            return true;
        Sleep(50);
    }
    return false;
}

// The engine's report once it holds the line that begins with last (by
// default the scan's summary), or as it is after a bounded wait.
inline std::string EngineReportOnce(const std::string& report, const std::string& last = "scanned:")
{
    for (int i = 0; i < 1200; ++i) {
        const std::string text = ReadAll(report);
        if (text.find("\n" + last) != std::string::npos)
            return text;
        Sleep(50);
    }
    return ReadAll(report);
}

// The engine's report once it holds a finished scan of each target (its
// command line with the target in quotes, and as many summaries), or as it is
// after a bounded wait. Engines started one after the other write their lines
// into the one report as they run.
inline std::string EngineReportOfScans(const std::string& report, const std::vector<std::string>& targets)
{
    const auto finished = [&](const std::string& text) {
        size_t summaries = 0;
        for (size_t at = text.find("scanned:"); at != std::string::npos; at = text.find("scanned:", at + 1))
            ++summaries;
        if (summaries < targets.size())
            return false;
        for (const std::string& target : targets) {
            if (text.find("\"" + target + "\"") == std::string::npos)
                return false;
        }
        return true;
    };
    for (int i = 0; i < 1200; ++i) {
        const std::string text = ReadAll(report);
        if (finished(text))
            return text;
        Sleep(50);
    }
    return ReadAll(report);
}
