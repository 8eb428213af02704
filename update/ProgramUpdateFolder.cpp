#include "ProgramUpdateFolder.h"

#include "Handles.h"
#include "OzError.h"
#include "Text.h"
#include "UpdateFolders.h"
#include "UpdateTexts.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr char kUpdateFolderPrefix[] = "Update";
constexpr int kMostUpdateFolders = 999;

// "Update" and a number from 1 on, as MakeProgramUpdateFolder names them.
bool IsUpdateFolderName(const std::string& name)
{
    const std::string prefix = kUpdateFolderPrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] == '0')
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// An installer started from the folder still runs (or the user may not
// remove it): its file cannot be opened for deletion alone.
bool InstallerHeld(const std::string& folder)
{
    const KernelHandle setup(
        CreateFileW(Widen(Join(folder, "setup.exe")).c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return !setup && GetLastError() != ERROR_FILE_NOT_FOUND;
}

} // namespace

std::string MakeProgramUpdateFolder(const std::string& programFolder)
{
    // Only a folder made here is fresh: one that exists already may hold
    // anything and is never used.
    for (int number = 1; number <= kMostUpdateFolders; ++number) {
        const std::string folder = Join(programFolder, kUpdateFolderPrefix + std::to_string(number));
        if (CreateDirectoryW(Widen(folder).c_str(), nullptr))
            return folder;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            throw OzError(UpdateFolderNotMadeText(folder, SystemErrorText(error)));
    }
    throw OzError(UpdateFolderNotMadeText(
        Join(programFolder, kUpdateFolderPrefix + std::string("*")), SystemErrorText(ERROR_ALREADY_EXISTS)));
}

void RemoveProgramUpdateFolders(const std::string& programFolder)
{
    for (const std::string& name : NamesIn(programFolder)) {
        const std::string folder = Join(programFolder, name);
        const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
        if (!IsUpdateFolderName(name) || attributes == INVALID_FILE_ATTRIBUTES
            || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
            || InstallerHeld(folder))
            continue;
        RemoveTree(folder);
    }
}
