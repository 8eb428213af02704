#pragma once
// The shortcuts of an installation: a Start-menu group "Ozvik" holding a
// shortcut to the main program and one to the uninstaller, and a shortcut to
// the main program on the desktop. Only the current user's Start menu and
// desktop are touched. The installer creates them, the uninstaller deletes
// them.
//
// The calling thread must have COM started (single-threaded apartment); in
// the programs the application object holds it from Initialize to Shutdown.
// Paths and texts are UTF-8.
#include "InstallLayout.h"

#include <windows.h>

#include <string>

// Creates the group folder (one level; an existing one is fine) and the three
// shortcuts, replacing existing ones; their targets are the layout's main
// program and uninstaller. Reports nothing: a missing special folder or a
// failed link leaves the other shortcuts going on.
void CreateShortcuts(HWND ownerWindow, const InstallLayout& layout);

// Writes one shell link file: target, arguments, description, show command
// SW_SHOWDEFAULT; no working folder, icon or hot key. An existing file of that
// name is replaced. Returns the result of the last COM call made: the save's
// result when everything ran.
HRESULT CreateLink(const std::string& target, const std::string& arguments, const std::string& linkFile,
    const std::string& description);

// Deletes the three shortcuts and the group folder when it is empty then
// (other files in it stay, and the folder with them). A missing file or
// folder is passed over silently; nothing is reported.
void DeleteShortcuts(HWND ownerWindow);
