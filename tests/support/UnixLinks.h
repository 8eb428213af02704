#pragma once
// Unix symbolic links inside the Wine prefix, for the tests of removals that
// must never follow one.
#include <string>

// A Unix symbolic link at the Windows path link, pointing at the Windows path
// target. Under Wine neither CreateSymbolicLink nor mklink makes one (both
// report success and make nothing), but a Windows process can start a Unix
// program: "ln" makes the link in the prefix's drive_c, where programs see it
// as an entry with the reparse-point attribute. False when it was not made.
bool MakeUnixLink(const std::string& link, const std::string& target);
// Removes a file or a folder with everything in it, whatever the code under
// test left behind; links are removed as links.
void RemoveTestTree(const std::string& path);
