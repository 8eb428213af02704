#pragma once
// Registry access shared by the settings store, the special-folder lookups,
// the installer and the uninstaller. One open key per object, closed when the
// object goes; every failure that a caller must see is an OzError with the
// value's name.
#include "Handles.h"

#include <windows.h>

#include <string>

class RegistryKey {
public:
    RegistryKey() = default;

    // Opens root\path without creating it. The result is not open when the key
    // is missing or the account may not open it with the access asked for.
    static RegistryKey OpenExisting(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS);
    // Opens root\path, creating it (non-volatile) and any missing key above it.
    static RegistryKey OpenOrCreate(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS);

    bool IsOpen() const { return static_cast<bool>(m_key); }
    HKEY Handle() const { return m_key.Get(); }

    // The text of a REG_SZ or REG_EXPAND_SZ value up to its first zero, not
    // expanded. Empty when the key is not open, the value is missing or empty.
    // Throws "Invalid data type for '%s'" for any other type and
    // "Failed to get data for '%s'" when the value cannot be read.
    std::string ReadString(const std::string& name) const;
    // Stores text as REG_SZ; throws "Failed to set data for '%s'" when the key
    // is not open or the system refuses.
    void WriteString(const std::string& name, const std::string& value) const;
    // Stores a number as REG_DWORD; throws as WriteString does.
    void WriteDword(const std::string& name, DWORD value) const;

    // Deletes root\path with all its sub-keys; false when it could not (a
    // missing key counts as deleted). view: a KEY_WOW64_ flag, or 0 for the
    // process's own registry view.
    static bool DeleteTree(HKEY root, const std::string& path, REGSAM view = 0);

private:
    explicit RegistryKey(HKEY key)
        : m_key(key)
    { }
    RegistryHandle m_key;
};
