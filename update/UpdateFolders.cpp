/*
 * Deletes folder trees and lists folder contents for the updater, sending the reason for what
 * stays to the update log.
 */
#include "UpdateFolders.h"

#include "Handles.h"
#include "Text.h"
#include "TreeRemoval.h"
#include "UpdateLog.h"

#include <windows.h>

void RemoveTree(const std::string& path)
{
    // What stays is said where it failed; the enclosing folders that stay
    // with it add nothing.
    RemoveFolderTree(path, {[](const RemovalNote& note) {
        if (!note.why.empty())
            LogUpdate("clean-up", note.path + " stays: " + note.why);
    }});
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(Join(folder, "*")).c_str(), &entry));
    // A folder that cannot be searched gives the same empty list as one without entries.
    if (!search)
        return names;
    // FindFirstFileW has already filled the entry, so it is used before the search moves on.
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(search.Get(), &entry));
    return names;
}
