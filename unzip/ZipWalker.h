#pragma once
// Recognising a ZIP archive, walking its central directory one entry at a
// time, and extracting a single entry given its local header offset. Paths
// are UTF-8 (ZipSystem.h). All failures are negative result codes
// (ziptypes.h).
#include "ZipSystem.h"
#include "ziptypes.h"

#include <cstdint>
#include <map>

// True when path names a file (not a directory, no ".exe" in the path) whose
// first four bytes are a local header signature, or whose end record, within
// a comment's reach of its end, leads to a central directory header: bytes
// before the archive (a self-extractor's stub) do not hide it.
bool IsArchiveFile(const char* path);
// Opens entry on the archive's central directory and reads the first entry.
// On failure the record is left closed.
int32_t FirstEntry(const char* archivePath, TZipEntry& entry);
// Reads the next entry; ZipNoMoreEntries at the end. Closes the record on failure.
int32_t NextEntry(TZipEntry& entry);
// Closes an open record; does nothing on a closed one.
void CloseEntries(TZipEntry& entry);

// The longest output path that is created, in UTF-16 units as Windows counts
// a path: longer ones are refused with ZipWriteError, before anything is
// made, rather than cut into another name. Windows creates files through the
// "\\?\" form, which takes 32,767 units with its prefix ("\\?\UNC\" for a share
// replaces the path's "\\", 6 more).
inline constexpr size_t kMaxOutputPath = 32767 - 6;

// The parts of an archive that the entries extracted so far in one run were
// read from, each from its local header to the end of the data it used.
// Entries that share bytes are how the overlap zip bombs make gigabytes of a
// few hundred kilobytes, each entry valid on its own; a run refuses an entry
// that would read such a part again. One node per entry, O(log n) per test.
class ArchiveExtents {
public:
    // True when [start, end) shares no byte with an extent added so far.
    bool IsFree(int64_t start, int64_t end) const;
    // Adds [start, end), which must be free.
    void Add(int64_t start, int64_t end);

private:
    std::map<int64_t, int64_t> m_extents; // start -> end; disjoint
};

// The folder a run extracts into, made first where it is missing (with the
// folders of its path above it, which are the caller's); see ZipTarget.
ZipTarget OpenTarget(const char* path);

// Extracts the entry whose local header lies at localHeaderOffset to
// outputPath below target (a path ending in '\' creates directories only);
// nothing is created elsewhere or through a link (ZipWriteError). abortKey is the
// virtual-key code that aborts (0: none). centralEntry, when given, is the
// entry's central directory record: its attributes are set on what was
// extracted, and its compressed size delimits a stored entry whose local
// header leaves the sizes to a data descriptor, which otherwise cannot be
// delimited. extents, when given, holds what earlier
// entries of the run were read from; an entry that meets them is refused with
// ZipBadData: before its output is touched when its headers already say so,
// else when its decoder ran on into them (the output is then deleted). A
// successful entry adds what it was read from.
int32_t ExtractEntry(const ZipTarget& target, const char* archivePath, const char* outputPath,
    int64_t localHeaderOffset, int32_t abortKey, const TZipEntry* centralEntry = nullptr,
    ArchiveExtents* extents = nullptr);
