#pragma once
// Where an installation of Ozvik lives: the program folder (the main program,
// the engine and the rest of a package), the shared folder (the shell
// extensions and the uninstaller), the shortcuts' targets, and which registry
// view holds each shell extension's registration. Every program and the shell
// extensions take their paths from here; no other file spells one.
//
// The shipped programs are 32-bit. On 64-bit Windows they run under WOW64,
// which shows a 32-bit program the "(x86)" Program Files and Common Files
// folders and the 32-bit registry view. The installer puts Ozvik below the
// folders a 32-bit program sees (the Windows convention for 32-bit programs)
// and records the main program's path in the settings (value "Path"): that
// record is what the other programs and the 64-bit shell extension, which
// sees other folders, go by. On 32-bit Windows the installation is
// C:\Program Files\Ozvik and C:\Program Files\Common Files\Dorvex.
//
// The rules are plain functions of what the system says, portable and tested
// as a table; InstalledLayout and InstallerLayout (Windows only) ask the
// system.
#include <string>
#include <vector>

inline constexpr char kInstallerFile[] = "setup.exe";
inline constexpr char kMainProgramFile[] = "Ozvik.exe";
inline constexpr char kEngineFile[] = "Z6.exe";
inline constexpr char kUninstallerFile[] = "Purgo.exe";
inline constexpr char kShellExtensionFile[] = "OzvikExt.dll";
// The same handler built for 64-bit Explorer, installed beside the 32-bit
// one on 64-bit Windows.
inline constexpr char kShellExtension64File[] = "OzvikExt64.dll";
// The settings value in which the installer records the main program's path.
inline constexpr char kMainProgramRecord[] = "Path";

// What the system says, as the shipped (32-bit) programs see it.
struct SystemFolders {
    std::string programFiles; // "ProgramFilesDir"; empty when the system names none
    std::string commonFiles; // "CommonFilesDir"; empty when the system names none
    std::string recordedMainProgram; // the settings' "Path"; empty when missing
    bool wow64 = false; // the shipped programs run on 64-bit Windows
};

// A registry view: the calling process's own, or the 64-bit one asked for
// explicitly (from a 32-bit process on 64-bit Windows).
enum class RegistryView { Own, Wide64 };

// A shell extension the installation holds in its shared folder.
struct ShellExtensionFile {
    const char* name;
    RegistryView view; // where its class is registered
    // Whether the uninstaller deletes the file. On 32-bit Windows the shared
    // folder has always kept the extension (Explorer may hold it loaded); the
    // 64-bit layout has no earlier release to match, and there the uninstaller
    // takes both files when it can.
    bool removedWithInstallation;
};

class InstallLayout {
public:
    // The layout the installer makes: "Ozvik" below Program Files and
    // "Dorvex" below Common Files. A folder is empty when the system names no
    // base for it: the installer then refuses to install.
    static InstallLayout ForInstaller(const SystemFolders& system);
    // The layout of the installation on the machine: the program folder of
    // the record, else where the installer puts it, else the fixed folder of
    // 32-bit Windows; the shared folder where the installer puts it, else the
    // fixed one.
    static InstallLayout Installed(const SystemFolders& system);

    const std::string& ProgramFolder() const { return m_programFolder; }
    const std::string& SharedFolder() const { return m_sharedFolder; }
    std::string MainProgram() const; // also the Ozvik shortcuts' target
    std::string Engine() const;
    std::string Uninstaller() const;
    // The uninstall shortcut's target: the uninstaller, spelt "purgo.exe" as
    // the shortcut has always named it (file names are compared without case).
    std::string UninstallerShortcutTarget() const;
    // The shell extensions, in the order of installation.
    const std::vector<ShellExtensionFile>& ShellExtensions() const { return m_shellExtensions; }
    std::string InShared(const ShellExtensionFile& extension) const;

private:
    InstallLayout(std::string programFolder, std::string sharedFolder, bool wow64);

    std::string m_programFolder;
    std::string m_sharedFolder;
    std::vector<ShellExtensionFile> m_shellExtensions;
};

// The program folder a record names: the folder of a path ending in
// "\Ozvik.exe" (letter case ignored); empty for any other text.
std::string RecordedProgramFolder(const std::string& recordedMainProgram);

#ifdef _WIN32
#include <windows.h>

// The KEY_WOW64_ flag that opens a key in the view (0 for the own view).
REGSAM RegistryViewFlag(RegistryView view);
// The flag of the registry view the shipped programs keep their settings in:
// 0 in the programs themselves, KEY_WOW64_32KEY in the 64-bit shell extension
// that ships beside the 32-bit programs.
REGSAM ShippedProgramsView();
// What this machine says, read through the registry view of the shipped
// programs (see kShippedProgramsView in InstallLayout_win.cpp).
SystemFolders ReadSystemFolders();
// The installation on this machine, read afresh at each call.
InstallLayout InstalledLayout();
// Where the installer puts Ozvik on this machine.
InstallLayout InstallerLayout();
#endif
