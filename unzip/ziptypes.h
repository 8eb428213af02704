#pragma once
// Records, routine types and codes shared by the ZIP extraction units and
// their caller. The caller's paths and the names in the records are
// zero-terminated 8-bit strings in the system code page, at most 259
// characters; the unit works on UTF-8 paths (ZipSystem.h) and turns the
// caller's into UTF-8 as they arrive. Separators inside the unit are '\'.
#include "ZipSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kZipPathSize = 260; // 259 characters and the terminator

// Result codes: 0 or negative. ExtractArchive returns a count instead of ZipOk.
enum ZipResult : int32_t {
    ZipOk = 0,
    ZipCrcError = -1, // CRC-32 of the written data differs; output deleted
    ZipWriteError = -2, // output cannot be created or written
    ZipReadError = -3, // archive cannot be positioned or read, data ends early
    ZipBadData = -4, // bad local header, malformed data, or data an earlier entry was read from
    ZipAborted = -5, // the user pressed the abort key
    ZipUnsupported = -6, // method not 0, 1, 6, 8, 9, 12, 14, 93 or 95, shrunk with unknown sizes, an xz check or filter
                         // not decoded, or Zstandard with a dictionary
    ZipEncrypted = -7, // general-purpose flag bit 0
    ZipBusy = -8, // another extraction is running
    ZipNoDirectory = -9, // central directory cannot be opened or has no room
    ZipNoMoreEntries = -10, // end of the central directory, or a cut-off entry
    ZipFileError = -11, // archive cannot be opened, read, or has no end record
    ZipNotArchive = -12, // the path does not name a ZIP archive
    ZipOpenFailed = -14, // ExtractEntry cannot open the archive
    ZipMemoryLimit = -15, // the entry's dictionary or window is larger than kDecoderMemoryLimit
    ZipSerious = -100, // passed to the report routine with a serious failure
    ZipMissingArgument = -500 // archive path or target directory empty, or not text of the system code page
};

// Report status codes, stored in TZipReport::Status.
enum ZipReportStatus : int32_t {
    RepEntryStart = -1000, // before each matching entry; the question routine sees it too
    RepEntryWrite = -1001, // after each block written (value: its byte count)
    RepEntryDone = -1002, // after an entry was extracted or skipped
    RepEntryFailed = -1003, // after a soft failure (value: the result code)
    RepRunStart = -1004, // once at the start, only with a caller's report routine
    RepRunDone = -1005, // once at the end of a run not ended by a serious failure
    // After RepEntryStart, for an entry created under another name than the one
    // it has in the archive (a name that would leave the target or that Windows
    // cannot hold; value 0): the record's Name is then the path as created, in
    // the form RepEntryStart's has, for the entry's reports that follow.
    RepEntryRenamed = -1006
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

// One entry of an archive's central directory. The caller owns the record;
// FirstEntry opens it (the archive file and the directory in memory),
// NextEntry refills it, CloseEntries closes it. Not copyable, movable.
struct TZipEntry {
    std::unique_ptr<uint8_t[]> DirBuffer; // the central directory; none when closed
    int32_t DirSize = 0;
    int32_t DirPos = 0; // the next entry in DirBuffer
    uint32_t DosTime = 0;
    int64_t UnpackedSize = 0;
    int64_t PackedSize = 0;
    // Where the entry's local header lies in the file: the offset the archive
    // records (ZIP64: 64 bits) plus OffsetShift.
    int64_t LocalHeaderOffset = 0;
    // What the archive's offsets are off by: the bytes before the archive
    // that its offsets do not count (a self-extractor's stub), found from
    // where its directory really lies; 0 for most archives.
    int64_t OffsetShift = 0;
    // The name as the system code page shows it, for the reports and the
    // pattern: at most 259 characters, separators turned into '\'.
    char Name[kZipPathSize] = {};
    // The whole name as it is created, in UTF-8 (ZipSystem.h), separators
    // turned into '\': a name that the archive marks as UTF-8 (flag bit 11) as
    // it is stored, another read in the system code page.
    std::string Utf8Name;
    // ZipOk, or why the stored name cannot name a file here: ZipBadData for a
    // NUL inside it, bytes that are not UTF-8 under flag bit 11, or bytes the
    // system code page cannot read. Name then holds the stored bytes as they
    // are, for the report, and Utf8Name the name read as far as it can be
    // (each NUL and each byte that begins no character turned into '_'), which
    // the entry is created under as a renamed one.
    int32_t NameFault = ZipOk;
    uint16_t Method = 0;
    uint8_t Attributes = 0; // MS-DOS attribute byte, 0 for entries made on other systems
    ZipFile ArchiveFile; // open while the record is open
};

// a + b for sizes of 0 or more, at most INT64_MAX: an archive may declare
// sizes that add up beyond it.
int64_t AddSizes(int64_t a, int64_t b);
// Sets the routine through which written blocks are reported (RepEntryWrite);
// returns the previous one. None outside an extraction run.
TReportRoutine SetReportRoutine(TReportRoutine routine);
// A result code in a few English words, for logs ("write error").
const char* ZipCodeName(int32_t code);
// Why an entry failed with code, in English words for a person ("needs a
// password", "compression method 9 not supported", "damaged: CRC-32
// mismatch"); method is the entry's (TZipReport::Method).
std::string EntryFailureText(int32_t code, uint16_t method);
// Stands in for a run that was given no report routine.
void EmptyReport(int32_t value, TZipReport* report);
// Turns every '/' of a zero-terminated string into '\', in place.
void SlashesToBackslashes(char* text);
// How an entry name fares as a path inside the target folder.
enum class EntryNameKind {
    Plain, // a file or folder inside the target
    // Would leave the target: an absolute name, a drive ('C:' at the start)
    // or a '..' component.
    Escaping,
    // Stays inside, but Windows cannot hold it as it is: a control character,
    // a ':' (a stream), one of * ? " < > |, a component that ends in '.' or ' ' (Windows drops
    // those, so 'a.' would write 'a'), or a device name such as CON, NUL,
    // COM1, LPT1, COM¹ or CONIN$, with or without extension, in any letter
    // case.
    Unholdable
};
// Takes the name in UTF-8, as it is created (TZipEntry::Utf8Name): the
// characters the checks see are those the system calls get.
EntryNameKind ClassifyEntryName(const char* name);
// The name an entry is created under inside the target, as 7-Zip's users
// know it: a plain name stays as it is; otherwise root, drive and UNC
// prefixes ('\', 'C:', '\\server\share', '\\?\') and the components '.' and
// '..' are dropped (a file's own name '.', '..' or none becomes '_'), each
// character Windows forbids and a component's trailing dot or blank becomes
// '_', and a device name gets '_' before it ('_CON', '_nul.txt'). The result
// is a plain name, which never climbs; it is empty only for a folder entry
// that names the target itself. Takes and gives UTF-8 with '\' separators.
std::string SafeEntryName(const std::string& name);
