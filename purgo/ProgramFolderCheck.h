#pragma once
// What the uninstaller accepts as the program folder it removes: the settings'
// record names it, and a record that names another folder must not make the
// removal take someone's files, a system folder, a drive or a profile.
//
// The folder must be a full path that is itself where it is found (no link on
// its way or at its end), hold the installed Ozvik.exe (a file, not a link),
// and be neither the root of a drive nor a user's profile, nor be or hold the
// Windows folder, the system folders, Program Files, Common Files or the
// folder of the users' profiles.
#include <string>

// Why folder may not be removed, as the sentence a user is shown in the run's
// language; empty when it may be removed, or is not there at all (the
// removal then says it is missing).
std::string ProgramFolderRefusal(const std::string& folder);
