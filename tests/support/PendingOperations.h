#pragma once
// The file operations the system performs at the next restart, as it keeps
// them (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT), read and cleared by the
// tests of the installer's and the uninstaller's silent runs.
#include "Handles.h"
#include "Text.h"

#include <string>

#include <windows.h>

inline constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr wchar_t kPendingOperations[] = L"PendingFileRenameOperations";

// The paths of the pending operations, one text with "|" between the paths
// ("" for "delete"); empty when none are pending.
inline std::string PendingOperations()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    std::wstring list;
    if (RegQueryValueExW(key, kPendingOperations, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        list.assign(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, kPendingOperations, nullptr, nullptr, reinterpret_cast<BYTE*>(list.data()), &size);
    }
    RegCloseKey(key);
    for (wchar_t& c : list)
        c = c == L'\0' ? L'|' : c;
    return Narrow(list);
}

inline void ForgetPendingOperations()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, kPendingOperations);
    RegCloseKey(key);
}
