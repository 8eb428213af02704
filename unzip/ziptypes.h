#pragma once
// Records, routine types and codes shared by the ZIP extraction units and
// their caller. Paths and names are zero-terminated 8-bit strings in the
// system code page, at most 259 characters; separators inside the unit are '\'.
#include <cstddef>
#include <cstdint>

inline constexpr int kZipPathSize = 260; // 259 characters and the terminator

// Result codes: 0 or negative. ExtractArchive returns a count instead of ZipOk.
enum ZipResult : int32_t {
    ZipOk = 0,
    ZipCrcError = -1,         // CRC-32 of the written data differs; output deleted
    ZipWriteError = -2,       // output cannot be created or written
    ZipReadError = -3,        // archive cannot be positioned or read, data ends early
    ZipBadData = -4,          // bad local header, malformed data, or a name that leaves the target
    ZipAborted = -5,          // the user pressed the abort key
    ZipUnsupported = -6,      // method not 0, 1, 6 or 8, or shrunk with unknown sizes
    ZipEncrypted = -7,        // general-purpose flag bit 0
    ZipBusy = -8,             // another extraction is running
    ZipNoDirectory = -9,      // central directory cannot be opened or has no room
    ZipNoMoreEntries = -10,   // end of the central directory, or a cut-off entry
    ZipFileError = -11,       // archive cannot be opened, read, or has no end record
    ZipNotArchive = -12,      // the path does not name a ZIP archive
    ZipOpenFailed = -14,      // ExtractEntry cannot open the archive
    ZipSerious = -100,        // passed to the report routine with a serious failure
    ZipMissingArgument = -500 // archive path or target directory empty
};

// Report status codes, stored in TZipReport::Status.
enum ZipReportStatus : int32_t {
    RepEntryStart = -1000,  // before each matching entry; the question routine sees it too
    RepEntryWrite = -1001,  // after each block written (value: its byte count)
    RepEntryDone = -1002,   // after an entry was extracted or skipped
    RepEntryFailed = -1003, // after a soft failure (value: the result code)
    RepRunStart = -1004,    // once at the start, only with a caller's report routine
    RepRunDone = -1005      // once at the end of a run not ended by a serious failure
};

#pragma pack(push, 1)
// The one report record of the unit; every report and question passes a
// pointer to it, so a routine copies what it wants to keep.
struct TZipReport {
    char Name[kZipPathSize];
    uint32_t DosTime;
    int64_t UnpackedSize;
    int64_t PackedSize;
    int32_t Attributes;
    uint16_t Method;
    uint8_t Saving;
    int32_t Status;
    uint8_t IsDirectory;
};
#pragma pack(pop)

static_assert(offsetof(TZipReport, DosTime) == 260);
static_assert(offsetof(TZipReport, UnpackedSize) == 264);
static_assert(offsetof(TZipReport, PackedSize) == 272);
static_assert(offsetof(TZipReport, Attributes) == 280);
static_assert(offsetof(TZipReport, Method) == 284);
static_assert(offsetof(TZipReport, Saving) == 286);
static_assert(offsetof(TZipReport, Status) == 287);
static_assert(offsetof(TZipReport, IsDirectory) == 291);
static_assert(sizeof(TZipReport) == 292);

using TReportRoutine = void (*)(int32_t value, TZipReport* report);
// True: overwrite the existing file; false: skip the entry.
using TQuestionRoutine = bool (*)(TZipReport* report);
