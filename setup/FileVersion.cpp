#include "FileVersion.h"

#include "Files.h"
#include "Text.h"

#include <windows.h>

#include <vector>

namespace {

// Cuts at the last separator of either kind; a bare file name gives an empty string.
std::string FolderPart(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace

FileVersionNumbers GetFileVersionNumbers(const std::string& path)
{
    const std::wstring file = Widen(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return {};
    // Points into block, so the numbers are copied out before block goes.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr
        || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    // Each half holds two 16-bit numbers, the higher in its high word: 0x00020005 gives 2 and 5.
    return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
        LOWORD(fixed->dwFileVersionLS)};
}

int32_t CompareVersionNumbers(const FileVersionNumbers& a, const FileVersionNumbers& b)
{
    const uint16_t FileVersionNumbers::*fields[] = {&FileVersionNumbers::Major, &FileVersionNumbers::Minor,
        &FileVersionNumbers::Release, &FileVersionNumbers::Build};
    for (const auto field : fields) {
        // 32 bits hold every difference of two 16-bit numbers.
        const int32_t difference = int32_t{a.*field} - int32_t{b.*field};
        if (difference != 0)
            return difference;
    }
    return 0;
}

int32_t CompareFileVersions(const std::string& pathA, const std::string& pathB)
{
    return CompareVersionNumbers(GetFileVersionNumbers(pathA), GetFileVersionNumbers(pathB));
}

bool IsNewerVersion(const std::string& pathA, const std::string& pathB)
{
    return CompareFileVersions(pathA, pathB) > 0;
}

bool ShouldCopyFile(const std::string& newFile, const std::string& installedFile)
{
    if (!Exists(newFile) || !IsFolder(FolderPart(installedFile)))
        return false;
    if (!Exists(installedFile))
        return true;
    return IsNewerVersion(newFile, installedFile);
}

std::string VersionText(const FileVersionNumbers& version)
{
    return std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." + std::to_string(version.Release)
        + "." + std::to_string(version.Build);
}
