#pragma once
// Removal of a folder with everything below it, depth first, stopping at the
// first failure. Each failure is shown to the user in a modal box at once, on
// every level it passes on the way up; what was removed before it stays removed.
//
// The removal never leaves the folder it was given: a link inside it (a
// junction, a symbolic link, or a reparse point of any other kind) is removed
// as a link and never followed, so files that it points to elsewhere stay.
#include <windows.h>

#include <string>

// One entry as the folder search reports it: the name without its folder, and
// the attribute bits (FILE_ATTRIBUTE_*).
struct TSearchEntry {
    std::string name;
    DWORD attributes;
};

// Removes folder (no trailing separator) and its contents. True when the
// folder is gone or did not exist (the latter shown in an information box);
// false after a failure that was already shown.
bool DeleteDirectory(const std::string& folder);

// Removes one entry found in folder: a sub-folder through DeleteDirectory, a
// link or a file by itself. "." and ".." are passed over.
bool DeleteDirectoryEntry(const std::string& folder, const TSearchEntry& entry);
