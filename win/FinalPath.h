#pragma once
// Where a handle really leads. A junction or symbolic link on the way to a
// file, or at its own name, shows in the handle's final path
// (GetFinalPathNameByHandle) as another path than the one opened: a program
// that must create or remove only the very file it names compares the two.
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

// A path ("C:\...", "\\server\share\...") made full and put in that long form.
inline std::wstring LongFormOf(const std::wstring& path)
{
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    if (full.empty())
        return {};
    full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Whether the handle leads to exactly path, letter case aside (as the file
// system compares names).
inline bool LeadsTo(HANDLE handle, const std::wstring& path)
{
    const std::wstring final = FinalPathOf(handle);
    return !final.empty() && CompareStringOrdinal(final.c_str(), -1, LongFormOf(path).c_str(), -1, TRUE) == CSTR_EQUAL;
}
