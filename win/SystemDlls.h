#pragma once
// Where the programs load system libraries from: the system folder only.
// Windows searches a library that is not on its KnownDLLs list in the
// program's own folder first, and a downloaded setup.exe shares its folder
// with whatever else was downloaded. The programs import such libraries
// delay-loaded (cmake/SystemLibraries.cmake), so each loads at its first
// call; the entry routine calls this before anything else, and every later
// load by name (the delay-loaded libraries, what the shell and COM load for
// the program) searches the system folder alone. A library of the program's
// own is loaded by its full path.
#include <windows.h>

inline void LoadSystemDllsFromSystemFolderOnly()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
