#pragma once
// The registration of the context-menu shell extension OzvikExt.dll under
// HKEY_CLASSES_ROOT: its class, its in-process server in the shared folder
// (apartment-threaded), and its handler entries.
#include "ShellExtensionKeys.h"

#include <string>

struct ShellRegistryValue {
    const char* key; // below HKEY_CLASSES_ROOT
    const char* name; // "" for the key's default value
    const char* data; // nullptr: the library's full path in the shared folder
};

// The keys and values, in the order they are written.
inline constexpr ShellRegistryValue kShellExtensionValues[] = {
    {kShellExtensionClassKey, "", "Ozvik Context Menu Shell Extension"},
    {kShellExtensionServerKey, "", nullptr},
    {kShellExtensionServerKey, "ThreadingModel", "Apartment"},
    {kFileMenuHandlerKey, "", kShellExtensionClsid},
    {kFolderMenuHandlerKey, "", kShellExtensionClsid},
};

// Writes the values of kShellExtensionValues, creating missing keys; other
// values and sub-keys already there stay. The library is sharedFolder +
// "\OzvikExt.dll". Throws OzError "Failed to set data for '<name>'" at the
// first value the system refuses (name empty for a default value); what was
// written before it stays.
void RegisterShellExtension(const std::string& sharedFolder);
