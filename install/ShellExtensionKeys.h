#pragma once
// Where the context-menu shell extension OzvikExt.dll is registered, below
// HKEY_CLASSES_ROOT: its class, its in-process server, and its handler entry
// for every file ("*") and every folder ("Folder"). The installer writes
// these keys; the uninstaller deletes them. On 64-bit Windows they exist in
// both registry views, the 32-bit library's in the 32-bit one and the 64-bit
// library's in the 64-bit one (see InstallLayout).

// The extension's class identifier, as the registry holds it.
inline constexpr char kShellExtensionClsid[] = "{7C0A6FE0-E972-11d5-AB74-444553540000}";
inline constexpr char kShellExtensionClassKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}";
inline constexpr char kShellExtensionServerKey[] = "CLSID\\{7C0A6FE0-E972-11d5-AB74-444553540000}\\InProcServer32";
inline constexpr char kFileMenuHandlerKey[] = "*\\shellex\\ContextMenuHandlers\\Ozvik";
inline constexpr char kFolderMenuHandlerKey[] = "Folder\\shellex\\ContextMenuHandlers\\Ozvik";

// Every key, in the order of deletion. The server key goes with the class
// key already; it is listed so that one left behind by a partial deletion
// still goes.
inline constexpr const char* kShellExtensionKeys[] = {
    kShellExtensionClassKey,
    kShellExtensionServerKey,
    kFileMenuHandlerKey,
    kFolderMenuHandlerKey,
};
