#pragma once
// Where the machine's special folders are: the temporary folder (made when
// missing), the Windows and system folders, and the Program Files and Common
// Files folders as the registry names them. Paths are UTF-8; folders come
// back without a trailing backslash unless a routine says otherwise.
//
// A system answer longer than MAX_PATH - 1 characters is never cut short (a
// cut path names another folder): the system is asked again with a buffer of
// the length it reported. A temporary-folder candidate that the plain file
// calls cannot reach, as such a long path, is refused like a missing one, so
// the next candidate is tried.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

// The temporary folder, created (last component only) when it is missing.
// Throws OzError with the system's text of the last folder creation's error
// when no candidate exists or can be made (see ChooseTempDir).
std::string GetTempDir();
// The Windows folder as the system gives it; throws OzError with the system's
// text when the system gives none.
std::string GetWindowsDir();
// The system folder as the system gives it; throws as GetWindowsDir.
std::string GetSystemDir();
// HKLM\Software\Microsoft\Windows\CurrentVersion "ProgramFilesDir"; empty when
// missing. view: 0 for the calling process's own registry view, or
// KEY_WOW64_32KEY for the one 32-bit programs see (the two differ on 64-bit
// Windows: the 32-bit view names the "(x86)" folders).
std::string GetProgramFilesDir(REGSAM view = 0);
// HKLM\Software\Microsoft\Windows\CurrentVersion "CommonFilesDir"; empty when
// missing; view as for GetProgramFilesDir.
std::string GetCommonFilesDir(REGSAM view = 0);

// One text value of the registry. The key is opened read-only: a standard
// user may read the machine-wide keys but not open them for writing. Empty
// when the key or the value is missing; throws OzError "Invalid data type
// for '%s'" for a value that is not text. view: a KEY_WOW64_ flag, or 0 for the
// process's own view.
std::string ReadRegistryString(HKEY root, const std::string& key, const std::string& name, REGSAM view = 0);

// The temporary-folder rule. Candidates, in this order:
//   1. systemTempPath (what GetTempPath reports);
//   2. the Windows folder, a backslash unless it ends in one, "TEMP";
//   3. the drive of candidate 2 (for example "C:") followed by "\TEMP";
//   4. the same drive followed by "\TMP".
// windowsDir is asked only when candidate 1 is refused. The first candidate
// that existsOrCreate accepts is returned without one trailing backslash, so
// a drive root "C:\" comes back as "C:". Empty when all four are refused.
using FolderAcceptor = std::function<bool(const std::string& folder)>;
std::optional<std::string> ChooseTempDir(const std::string& systemTempPath,
    const std::function<std::string()>& windowsDir, const FolderAcceptor& existsOrCreate);

// The drive part of a path: "C:" for "C:\x", "\\server\share" for a UNC
// path, empty when the path has neither.
std::string DrivePart(const std::string& path);
