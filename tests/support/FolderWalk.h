#pragma once
// Walks a folder tree depth first, for tests that compare what lies on disk.
#include "Handles.h"
#include "Text.h"

#include <windows.h>

#include <string>

// Calls visit(path, entry) for every file and folder below the folder ("."
// and ".." aside), and goes into a folder when visit returns true for it.
template <class Visit> void WalkFolder(const std::string& folder, const Visit& visit)
{
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(folder + "\\*").c_str(), &entry));
    if (!search)
        return;
    do {
        const std::string name = Narrow(entry.cFileName);
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        if (visit(path, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            WalkFolder(path, visit);
    } while (FindNextFileW(search.Get(), &entry));
}
