#pragma once
// What the tests of the main program set and read around it: the update
// checks' stamps in the settings, the engine at its path, and the report the
// demo engine writes (OZVIK_ENGINE_REPORT).
#include "DateTimeText.h"
#include "WindowDriving.h"
#include "Z6.h"

#include <string>

#include <windows.h>

// As right after an installation: both checks were made just now, so a start
// makes neither (a test of the checks clears the stamps it needs).
inline void StampChecksNow()
{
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
