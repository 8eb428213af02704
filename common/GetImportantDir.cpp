#include "GetImportantDir.h"

#include "Files.h"
#include "OzError.h"
#include "Registry.h"
#include "Text.h"

namespace {

constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

std::string WithoutTrailingBackslash(std::string path)
{
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Asks the system for a path through query(buffer, size), which returns the
// length copied, or the size needed (terminator included) when the buffer is
// too small, or 0 on failure, as GetWindowsDirectory and GetTempPath do. A
// too-small first answer is asked again with the size reported. Empty when
// the system gives none.
template <typename Query> std::string AskForPath(Query query)
{
    std::wstring buffer(MAX_PATH + 1, L'\0');
    size_t length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.assign(length, L'\0');
        length = query(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length >= buffer.size())
            length = 0;
    }
    buffer.resize(length);
    return Narrow(buffer);
}

template <typename Query> std::string SystemFolder(Query query)
{
    std::string folder = AskForPath(query);
    if (folder.empty())
        throw OzError(SystemErrorText(GetLastError()));
    return folder;
}

std::string SystemTempPath()
{
    return AskForPath([](wchar_t* buffer, UINT size) { return GetTempPathW(size, buffer); });
}

} // namespace

std::string DrivePart(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    if (path.rfind("\\\\", 0) == 0) {
        const size_t share = path.find('\\', 2);
        if (share == std::string::npos)
            return path;
        return path.substr(0, path.find('\\', share + 1));
    }
    return {};
}

std::optional<std::string> ChooseTempDir(const std::string& systemTempPath,
    const std::function<std::string()>& windowsDir, const FolderAcceptor& existsOrCreate)
{
    if (existsOrCreate(systemTempPath))
        return WithoutTrailingBackslash(systemTempPath);
    std::string windows = windowsDir();
    if (windows.empty() || windows.back() != '\\')
        windows += '\\';
    const std::string drive = DrivePart(windows);
    for (const std::string& candidate : {windows + "TEMP", drive + "\\TEMP", drive + "\\TMP"}) {
        if (existsOrCreate(candidate))
            return WithoutTrailingBackslash(candidate);
    }
    return std::nullopt;
}

std::string GetTempDir()
{
    // The error of the last refused creation, kept apart from GetLastError,
    // which the calls between the creation and the throw may change.
    DWORD lastError = ERROR_PATH_NOT_FOUND;
    const auto existsOrCreate = [&lastError](const std::string& folder) {
        if (folder.empty())
            return false;
        if (MakeFolderIfMissing(folder))
            return true;
        lastError = GetLastError();
        return false;
    };
    const std::optional<std::string> folder = ChooseTempDir(SystemTempPath(), GetWindowsDir, existsOrCreate);
    if (!folder)
        throw OzError(SystemErrorText(lastError));
    return *folder;
}

std::string GetWindowsDir()
{
    return SystemFolder(GetWindowsDirectoryW);
}

std::string GetSystemDir()
{
    return SystemFolder(GetSystemDirectoryW);
}

std::string ReadRegistryString(HKEY root, const std::string& key, const std::string& name, REGSAM view)
{
    return RegistryKey::OpenExisting(root, key, KEY_READ | view).ReadString(name);
}

std::string GetProgramFilesDir(REGSAM view)
{
    return ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", view);
}

std::string GetCommonFilesDir(REGSAM view)
{
    return ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", view);
}
