#pragma once
// The updater's log: one UTF-8 line per step of an update (check, download,
// verification, staging, swap, recovery, record), with the reason of every
// failure, so that what happened on a machine can be told afterwards. It is
// kept in the user's local application data folder,
// %LOCALAPPDATA%\Dorvex\Ozvik\update.log; past 64 KiB it becomes update.log.1
// (replacing the one before) and a new file is begun. Writing never fails
// the update: a line that cannot be written is lost.
//
//   2026-12-14 20:31:05 download: z6v26121.zip: 48213 bytes
//   2026-12-14 20:31:06 swap: z6v26121.zip rolled back: C:\Program Files\Ozvik\Z6.exe: Access is denied
#include <cstddef>
#include <string>

inline constexpr size_t kUpdateLogLimit = 64 * 1024;

// The log file's path.
std::string UpdateLogPath();
// Appends "<local date and time> <step>: <what>" as a line.
void LogUpdate(const std::string& step, const std::string& what);
