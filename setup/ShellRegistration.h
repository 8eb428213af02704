#pragma once
// The registration of the context-menu shell extension under
// HKEY_CLASSES_ROOT: its class, its in-process server in the shared folder
// (apartment-threaded), and its handler entries. On 64-bit Windows the
// 32-bit and the 64-bit library are registered alike, each in its own
// registry view.
#include "InstallLayout.h"
#include "ShellExtensionKeys.h"

#include <string>

struct ShellRegistryValue {
    const char* key; // below HKEY_CLASSES_ROOT
    const char* name; // "" for the key's default value
    const char* data; // nullptr: the library's full path
};

// The keys and values, in the order they are written.
inline constexpr ShellRegistryValue kShellExtensionValues[] = {
    {kShellExtensionClassKey, "", "Ozvik Context Menu Shell Extension"},
    {kShellExtensionServerKey, "", nullptr},
    {kShellExtensionServerKey, "ThreadingModel", "Apartment"},
    {kFileMenuHandlerKey, "", kShellExtensionClsid},
    {kFolderMenuHandlerKey, "", kShellExtensionClsid},
};

// Writes the values of kShellExtensionValues in the registry view given,
// creating missing keys; other values and sub-keys already there stay.
// library is the full path of the extension's file. Throws OzError "Failed
// to set data for '<name>'" at the first value the system refuses (name empty
// for a default value); what was written before it stays.
void RegisterShellExtension(const std::string& library, RegistryView view);
