#pragma once
// Where a handle really leads. A junction or symbolic link on the way to a
// file, or at its own name, shows in the handle's final path
// (GetFinalPathNameByHandle) as another path than the one opened: a program
// that must create or remove only the very file it names compares the two
// (NewFile, TreeRemoval).
// Header-only, like Handles.h.
#include <windows.h>

#include <string>

// The handle's final path in the system's long form ("\\?\C:\..." or
// "\\?\UNC\server\share\..."); empty when the system cannot tell.
inline std::wstring FinalPathOf(HANDLE handle)
{
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring path(GetFinalPathNameByHandleW(handle, nullptr, 0, flags), L'\0');
    if (path.empty())
        return {};
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags));
    return path;
}
