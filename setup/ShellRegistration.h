#pragma once
// The registration of the context-menu shell extension OzvikExt.dll under
// HKEY_CLASSES_ROOT: its class, its in-process server in the shared folder
// (apartment-threaded), and its handler entry for every file ("*") and every
// folder ("Folder"). The uninstaller removes the same keys.
#include <string>

// The extension's class identifier, as the registry holds it.
inline constexpr char kShellExtensionClsid[] = "{7C0A6FE0-E972-11d5-AB74-444553540000}";

struct ShellRegistryValue {
    const char* key; // below HKEY_CLASSES_ROOT
    const char* name; // "" for the key's default value
    const char* data; // nullptr: the library's full path in the shared folder
};

// The keys and values, in the order they are written.
inline constexpr ShellRegistryValue kShellExtensionValues[] = {
    {"CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}", "", "Ozvik Context Menu Shell Extension"},
    {"CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}\\InProcServer32", "", nullptr},
    {"CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}\\InProcServer32", "ThreadingModel", "Apartment"},
    {"*\\shellex\\ContextMenuHandlers\\Ozvik", "", kShellExtensionClsid},
    {"Folder\\shellex\\ContextMenuHandlers\\Ozvik", "", kShellExtensionClsid},
};

// Writes the values of kShellExtensionValues, creating missing keys; other
// values and sub-keys already there stay. The library is sharedFolder +
// "\OzvikExt.dll". Throws OzError "Failed to set data for '<name>'" at the
// first value the system refuses (name empty for a default value); what was
// written before it stays.
void RegisterShellExtension(const std::string& sharedFolder);
