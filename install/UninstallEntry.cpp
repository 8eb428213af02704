#include "UninstallEntry.h"

#include "Registry.h"
#include "Switches.h"

#include <cstdio>

namespace {

constexpr char kDisplayName[] = "Ozvik";
constexpr char kPublisher[] = "Dorvex";

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The form Windows' list reads an installation day in.
std::string YearMonthDay(const DateTime& date)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", static_cast<int>(date.year), static_cast<int>(date.month),
        static_cast<int>(date.day));
    return text;
}

} // namespace

void WriteUninstallEntry(const InstallLayout& layout, const UninstallEntryFacts& facts)
{
    const RegistryKey entry = RegistryKey::OpenOrCreate(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
    const std::string uninstall = Quoted(layout.Uninstaller());
    entry.WriteString("DisplayName", kDisplayName);
    entry.WriteString("DisplayVersion", facts.version);
    entry.WriteString("Publisher", kPublisher);
    entry.WriteString("InstallLocation", layout.ProgramFolder());
    entry.WriteString("DisplayIcon", layout.MainProgram() + ",0");
    entry.WriteString("UninstallString", uninstall);
    entry.WriteString("QuietUninstallString", uninstall + " " + kSilentSwitch);
    entry.WriteDword("EstimatedSize", facts.sizeKiB);
    entry.WriteString("InstallDate", YearMonthDay(facts.date));
    // The installer has no change or repair mode: Windows then offers removal alone.
    entry.WriteDword("NoModify", 1);
    entry.WriteDword("NoRepair", 1);
}

bool RemoveUninstallEntry()
{
    return RegistryKey::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntryKey);
}
