#pragma once
// Paths and folders as the programs' file steps take them: UTF-8 paths, the W
// calls of the system. A link is not looked at here: a step that must not go
// through one uses NewFile or TreeRemoval. Join is plain text, on every
// machine; the rest asks Windows.
#include <string>

// name inside folder, joined by "\".
std::string Join(const std::string& folder, const std::string& name);
// Whether anything (a file, a folder, a link) is at path.
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
// Whether the folder (one level) exists afterwards; where it could not be
// made, GetLastError tells why.
bool MakeFolderIfMissing(const std::string& folder);
// The folder (one level) exists afterwards, or OzError says which could not be made.
void EnsureFolder(const std::string& folder);
// Whether a failed open, copy or delete met a file that another program holds
// open without the sharing asked for. Access denied is not among them: that
// is the system's refusal, which a restart does not lift.
bool IsHeldOpen(unsigned long error);
