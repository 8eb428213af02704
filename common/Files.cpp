#include "Files.h"

#include "OzError.h"
#include "Text.h"

#include <windows.h>

namespace {

DWORD AttributesOf(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str());
}

} // namespace

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

bool Exists(const std::string& path)
{
    return AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void EnsureFolder(const std::string& folder)
{
    if (!IsFolder(folder) && !CreateDirectoryW(Widen(folder).c_str(), nullptr))
        throw OzError("Can not create directory " + folder);
}
