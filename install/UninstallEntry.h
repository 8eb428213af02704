#pragma once
// The entry through which Windows lists Ozvik among the installed programs
// (Settings > Apps, Programs and Features) and removes it: a key below
// HKEY_LOCAL_MACHINE in the installer's own registry view, which is the view
// Windows' list reads for a 32-bit installer. The installer writes it at every
// installation; the uninstaller deletes it with its other registrations.
#include "DateTimeText.h"
#include "InstallLayout.h"

#include <windows.h>

#include <string>

inline constexpr char kUninstallEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ozvik";

// What an installation tells the entry beyond its layout.
struct UninstallEntryFacts {
    std::string version; // the main program's file version, "1.2.3.4"
    DWORD sizeKiB = 0; // what was installed, rounded up to whole KiB
    DateTime date; // the day of the installation
};

// Writes every value of the entry, replacing those of an earlier installation.
// Throws OzError "Failed to set data for '<name>'" at the first value the
// system refuses.
void WriteUninstallEntry(const InstallLayout& layout, const UninstallEntryFacts& facts);
// Deletes the entry; a missing one counts as deleted. False when it stays.
bool RemoveUninstallEntry();
