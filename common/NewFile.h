#pragma once
// A file that must be new, made where a standard user's process may have put
// a link: a /LOG path or the user's temporary folder, a package's ".part". A
// file an earlier run left at the name is deleted through its own handle,
// opened as itself (a hard link loses that name only); the file is then
// created new (CREATE_NEW), and its handle's final path must be the path
// asked for: one that a link on the way led elsewhere is deleted again and
// refused. Where the system cannot open a link at the name as itself (Wine
// opens what a Unix link points to), its final path tells, and it is left
// as it is: deleting it would delete its target.
#include "Handles.h"

#include <windows.h>

#include <string>

// A file made new (CreateNewFile) or opened as itself (OpenOwnFile).
struct NewFile {
    KernelHandle handle; // open when the file was made
    DWORD error = ERROR_SUCCESS; // otherwise the system's reason, or
    std::string elsewhere; // the final path that a link at the name or on its way led to
};

// Makes path (full, as "C:\..." or "\\server\share\...") new, with the
// access and sharing given (DELETE is added: a file led elsewhere is deleted
// through the handle).
NewFile CreateNewFile(const std::string& path, DWORD access, DWORD share);

// Opens the file at path that an earlier run made, as itself: one that is a
// link, is reached through one, or has another name too (a hard link) is
// refused (elsewhere names where it leads). DELETE is added, so that it can
// be renamed through the handle.
NewFile OpenOwnFile(const std::string& path, DWORD access, DWORD share);

// Marks the file of a handle for deletion when its last handle closes.
bool MarkForDeletion(HANDLE file);

// Gives the file of a handle (opened with DELETE) the full path newPath,
// replacing a file there: a link standing at that name is replaced itself,
// never its target. False with the system's reason in GetLastError.
bool RenameThrough(HANDLE file, const std::string& newPath);
