#pragma once
// ZIP extraction: what a caller sees. Everything runs on the caller's thread;
// while an extraction runs the unit dispatches pending window messages, and
// Escape aborts it. Failures are negative result codes (ziptypes.h); nothing
// here throws.
#include "ziptypes.h"

#include <cstdint>

// Extracts every entry whose name matches pattern into targetDir. Returns the
// count of entries extracted or skipped, or a negative result code.
int32_t ExtractArchive(const char* archivePath, const char* targetDir, const char* pattern, TReportRoutine report,
    TQuestionRoutine question);
// The uncompressed total of the archive's entries; packedTotal gets the
// compressed total. A file that is not a ZIP archive gives its own size for both.
int64_t ArchiveSizes(const char* archivePath, int64_t& packedTotal);
bool MatchesPattern(const char* pattern, const char* name);
// How much smaller the packed size is, in whole percent of the unpacked
// size: negative when it grew, 0 for an unpacked size of 0.
int32_t SavedPercent(int64_t packed, int64_t unpacked);
