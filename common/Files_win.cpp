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

bool MakeFolderIfMissing(const std::string& folder)
{
    return IsFolder(folder) || CreateDirectoryW(Widen(folder).c_str(), nullptr);
}

void EnsureFolder(const std::string& folder)
{
    if (!MakeFolderIfMissing(folder))
        throw OzError("Can not create directory " + folder);
}

bool IsHeldOpen(unsigned long error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
