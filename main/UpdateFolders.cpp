/*
 * Joins paths and looks up, lists or removes what they name, widening each path just before the
 * system call.
 */
#include "UpdateFolders.h"

#include "Handles.h"
#include "Text.h"

#include <windows.h>

#include <filesystem>

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path)
{
    // With an error_code, remove_all reports a locked file there instead of throwing
    // filesystem_error at the caller.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Widen(path)), ignored);
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(Join(folder, "*")).c_str(), &entry));
    // A folder that cannot be searched gives the same empty list as an empty one.
    if (!search)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(search.Get(), &entry));
    return names;
}
