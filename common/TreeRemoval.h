#pragma once
// Removal of a folder with everything below it, depth first, stopping at the
// first failure; what was removed before it stays removed. The uninstaller's
// folder removal (xDelDir, which shows each failure in a box) and the
// updater's clean-up (which logs it) are this one walk.
//
// The removal never leaves the folder it was given. The folder must be a full
// path that is itself where it is found: one reached through a link, or
// named relative to a current folder, is left whole. Inside it, each entry is
// checked to be itself where it is found (its final path) before a path call
// touches it: a link (a junction, a symbolic link, or a reparse point of any
// other kind) is removed as a link where the system can, and otherwise left;
// it is never walked, so what it points to elsewhere stays.
#include "FinalPath.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// What the removal meets that it does not remove, each as it happens.
enum class RemovalEvent {
    FolderMissing, // the folder given is not there (or not a folder): nothing to remove, no failure
    FolderStays, // the folder given stays
    SubFolderStays, // a sub-folder stays; said again for each enclosing sub-folder on the way up
    AttributesStay, // a file's attributes could not be cleared; its deletion is still tried
    FileStays, // a file stays
};

struct RemovalNote {
    RemovalEvent event;
    std::string path; // as the caller spelt the folder, with the names below it joined by "\"
    // Why, where the failure happened: the system's text, or that the entry
    // leads elsewhere. Empty on the way up and for a missing folder.
    std::string why;
};

struct TreeRemoval {
    std::function<void(const RemovalNote&)> report;
    // With a list given, a file that another program holds open (a sharing
    // or lock violation) does not fail the removal: the system is told to
    // delete it at the next restart (which needs administrator rights), and
    // so the folders that hold it; each such path is added to the list. A
    // file the system refuses to delete (access denied: no right to, or a
    // running program's own file) is never scheduled: a deletion at the
    // restart would not check the rights again.
    std::vector<std::string>* scheduled = nullptr;
};

// Removes folder (no trailing separator) and its contents. True when the
// folder is gone or did not exist; false after a failure (reported).
bool RemoveFolderTree(const std::string& folder, const TreeRemoval& how);

// Removes one entry found in folder, with its attribute bits as the folder
// search reports them: a sub-folder through the walk above, a link or a file
// by itself. "." and ".." are passed over.
bool RemoveFolderEntry(const std::string& folder, const std::string& name, DWORD attributes, const TreeRemoval& how);

// The final path of what path names, in the "\\?\" form, a link opened as
// itself where the system can (FILE_FLAG_OPEN_REPARSE_POINT); empty when it
// cannot be opened.
std::wstring FinalPathOf(const std::wstring& path);

// The "\\?\" form of a full path (drive or UNC), in which names the path
// parser would rewrite (a trailing dot or blank, "...") reach the file system
// verbatim; empty for a path that is not full (relative, drive-relative as
// "C:", or spelt other than its full form, as "C:\a\..\b").
std::wstring VerbatimPath(const std::string& fullPath);

// Whether the verbatim path names the entry itself: its final path is the
// path (letter case aside), so no link is on the way or at its end.
bool IsWhereItIsFound(const std::wstring& verbatimPath);
