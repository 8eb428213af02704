#pragma once
// Where a program package is downloaded and unpacked for its installer, which
// runs with administrator rights: a fresh folder "Update<n>" in the program
// folder. Below Program Files it inherits the program folder's rights, which
// let only administrators write, so no process of the user can change or add
// a file between the download and the installer's start. The installer copies
// every file of the folder it runs from: a fresh folder holds nothing but the
// package and what it unpacks.
//
//   C:\Program Files\Ozvik\Update1\ozvik2612.zip, setup.exe, Ozvik.exe, ZipName.txt, ...
#include <string>

// A new, empty update folder. Throws OzError (UpdateFolderNotMadeText) when
// none can be made, as for a user without administrator rights. (Ozvik's
// manifest names its execution level, so Windows does not quietly redirect
// such a user's folder to the user's own VirtualStore.)
std::string MakeProgramUpdateFolder(const std::string& programFolder);
// Removes the update folders that earlier updates left. One whose installer
// still runs stays, and so does one the user may not remove.
void RemoveProgramUpdateFolders(const std::string& programFolder);
