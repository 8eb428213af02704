#include "InstallLayout.h"

#include "Files.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

constexpr char kProgramFolderName[] = "Ozvik";
constexpr char kSharedFolderName[] = "Dorvex";
// Where 32-bit Windows has them; what a machine that names no folder gets.
constexpr char kFixedProgramFolder[] = "C:\\Program Files\\Ozvik";
constexpr char kFixedSharedFolder[] = "C:\\Program Files\\Common Files\\Dorvex";
constexpr char kUninstallerShortcutFile[] = "purgo.exe";

// name below base; empty when the system named no base.
std::string Below(const std::string& base, const char* name)
{
    return base.empty() ? std::string() : Join(base, name);
}

std::string OrFixed(const std::string& folder, const char* fixed)
{
    return folder.empty() ? std::string(fixed) : folder;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end)
{
    // The size test comes first so that the backward comparison cannot run past the start of text.
    // The casts matter for UTF-8 bytes above 127, which may be negative as char and are then
    // invalid for tolower.
    return text.size() >= end.size() && std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

std::string RecordedProgramFolder(const std::string& recordedMainProgram)
{
    const std::string file = std::string("\\") + kMainProgramFile;
    // A record of the file name alone, with no folder before it, is refused too, hence "<=".
    // "D:\Apps\ozvik.EXE" has 17 characters; the ending takes 10, which leaves "D:\Apps".
    if (recordedMainProgram.size() <= file.size() || !EndsWithIgnoringCase(recordedMainProgram, file))
        return {};
    return recordedMainProgram.substr(0, recordedMainProgram.size() - file.size());
}

InstallLayout::InstallLayout(std::string programFolder, std::string sharedFolder, bool wow64)
    : m_programFolder(std::move(programFolder))
    , m_sharedFolder(std::move(sharedFolder))
{
    // The 32-bit library in the programs' own view, where 32-bit Explorer
    // and the 32-bit file dialogs look; the 64-bit one where 64-bit Explorer
    // looks, under the same class identifier.
    m_shellExtensions.push_back({kShellExtensionFile, RegistryView::Own, wow64});
    if (wow64)
        m_shellExtensions.push_back({kShellExtension64File, RegistryView::Wide64, true});
}

InstallLayout InstallLayout::ForInstaller(const SystemFolders& system)
{
    return InstallLayout(
        Below(system.programFiles, kProgramFolderName), Below(system.commonFiles, kSharedFolderName), system.wow64);
}

InstallLayout InstallLayout::Installed(const SystemFolders& system)
{
    std::string programFolder = RecordedProgramFolder(system.recordedMainProgram);
    if (programFolder.empty())
        programFolder = OrFixed(Below(system.programFiles, kProgramFolderName), kFixedProgramFolder);
    // The record moves only the program folder; the shared folder is derived from commonFiles even
    // when the record names another drive.
    return InstallLayout(std::move(programFolder),
        OrFixed(Below(system.commonFiles, kSharedFolderName), kFixedSharedFolder), system.wow64);
}

std::string InstallLayout::MainProgram() const
{
    return Join(m_programFolder, kMainProgramFile);
}

std::string InstallLayout::Engine() const
{
    return Join(m_programFolder, kEngineFile);
}

std::string InstallLayout::Uninstaller() const
{
    return Join(m_sharedFolder, kUninstallerFile);
}

std::string InstallLayout::UninstallerShortcutTarget() const
{
    return Join(m_sharedFolder, kUninstallerShortcutFile);
}

std::string InstallLayout::InShared(const ShellExtensionFile& extension) const
{
    return Join(m_sharedFolder, extension.name);
}
