#pragma once
// Removal of a folder with everything below it (TreeRemoval.h), each failure
// shown to the user in a modal box at once, on every level it passes on the
// way up; what was removed before it stays removed. Links are never followed.
#include <windows.h>

#include <string>
#include <vector>

// One entry as the folder search reports it: the name without its folder, and
// the attribute bits (FILE_ATTRIBUTE_*).
struct TSearchEntry {
    std::string name;
    DWORD attributes;
};

// Removes folder (a full path, no trailing separator) and its contents. True
// when the folder is gone or did not exist (the latter shown in an
// information box); false after a failure that was already shown. With
// scheduled given, a file that another program holds open does not fail the
// removal: it is deleted at the next restart, and so are the folders that
// hold it; each such path is added to scheduled.
bool DeleteDirectory(const std::string& folder, std::vector<std::string>* scheduled = nullptr);

// Removes one entry found in folder: a sub-folder through DeleteDirectory, a
// link or a file by itself. "." and ".." are passed over.
bool DeleteDirectoryEntry(const std::string& folder, const TSearchEntry& entry);
