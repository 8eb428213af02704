#include "InstallLayout.h"

#include "GetImportantDir.h"
#include "OzError.h"
#include "Registry.h"
#include "Z6.h"

namespace {

// The registry view the shipped programs keep their settings in and read the
// system's folders from. They are 32-bit programs and use their own view; the
// 64-bit shell extension that ships beside them (built with
// OZVIK_BESIDE_32BIT_PROGRAMS) asks for that 32-bit view explicitly. A build
// whose programs are all 64-bit (the tests' win64 build) has one view only.
#ifdef OZVIK_BESIDE_32BIT_PROGRAMS
constexpr REGSAM kShippedProgramsView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kShippedProgramsView = 0;
#endif

// Whether the shipped programs run on 64-bit Windows.
bool ShippedProgramsOnWow64()
{
#ifdef OZVIK_BESIDE_32BIT_PROGRAMS
    return true;
#else
    // A 64-bit build of the programs stands for them on 32-bit Windows: the
    // system then answers FALSE, as 32-bit Windows does.
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

// The installer's record of the main program's path; empty when missing.
// Read-only access: the shell extension runs in the user's Explorer, and a
// standard user may not open the machine's keys for writing.
std::string ReadRecord()
{
    const RegistryKey settings
        = RegistryKey::OpenExisting(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ | kShippedProgramsView);
    try {
        return settings.ReadString(kMainProgramRecord);
    } catch (const OzError&) {
        // A record that is not text names no folder: the layout's other rules
        // apply, and the uninstaller can still remove the installation.
        return {};
    }
}

} // namespace

REGSAM ShippedProgramsView()
{
    return kShippedProgramsView;
}

REGSAM RegistryViewFlag(RegistryView view)
{
    return view == RegistryView::Wide64 ? KEY_WOW64_64KEY : 0;
}

SystemFolders ReadSystemFolders()
{
    SystemFolders system;
    system.programFiles = GetProgramFilesDir(kShippedProgramsView);
    system.commonFiles = GetCommonFilesDir(kShippedProgramsView);
    system.recordedMainProgram = ReadRecord();
    system.wow64 = ShippedProgramsOnWow64();
    return system;
}

InstallLayout InstalledLayout()
{
    return InstallLayout::Installed(ReadSystemFolders());
}

InstallLayout InstallerLayout()
{
    return InstallLayout::ForInstaller(ReadSystemFolders());
}
