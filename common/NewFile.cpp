#include "NewFile.h"

#include "FinalPath.h"
#include "Text.h"
#include "TreeRemoval.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Where the file must be found: the full path with the folder's long names,
// which the final path has (the temporary folder is often given in short
// names), in the "\\?\" form. Empty for a text that names no file.
std::wstring ExpectedPlace(const std::string& path)
{
    const std::wstring given = Widen(path);
    std::wstring full(GetFullPathNameW(given.c_str(), 0, nullptr, nullptr), L'\0');
    full.resize(GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    const size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size())
        return {};
    std::wstring folder = full.substr(0, slash + 1);
    std::wstring longFolder(GetLongPathNameW(folder.c_str(), nullptr, 0), L'\0');
    if (!longFolder.empty()) {
        longFolder.resize(GetLongPathNameW(folder.c_str(), longFolder.data(), static_cast<DWORD>(longFolder.size())));
        folder = longFolder;
    }
    return VerbatimPath(Narrow(folder + full.substr(slash + 1)));
}

bool IsAt(HANDLE file, const std::wstring& place)
{
    const std::wstring final = FinalPathOf(file);
    return !final.empty() && CompareStringOrdinal(final.c_str(), -1, place.c_str(), -1, TRUE) == CSTR_EQUAL;
}

NewFile Refused(DWORD error, HANDLE file = nullptr)
{
    NewFile refused;
    refused.error = error;
    if (file)
        refused.elsewhere = Narrow(FinalPathOf(file));
    return refused;
}

// Deletes what an earlier run left at place, opened as itself; the reason
// when it stays.
NewFile RemoveLeftFile(const std::wstring& place)
{
    const KernelHandle left(CreateFileW(place.c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!left)
        return Refused(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(left.Get(), &information))
        return Refused(GetLastError());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsAt(left.Get(), place))
        return Refused(ERROR_ACCESS_DENIED, left.Get());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Refused(ERROR_ALREADY_EXISTS);
    if (!MarkForDeletion(left.Get()))
        return Refused(GetLastError());
    return {}; // gone as the handle closes
}

KernelHandle CreateNew(const std::wstring& place, DWORD access, DWORD share)
{
    return KernelHandle(CreateFileW(place.c_str(), access | DELETE, share, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsExisting(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

} // namespace

NewFile CreateNewFile(const std::string& path, DWORD access, DWORD share)
{
    const std::wstring place = ExpectedPlace(path);
    if (place.empty())
        return Refused(ERROR_INVALID_NAME);
    KernelHandle file = CreateNew(place, access, share);
    if (!file && IsExisting(GetLastError())) {
        if (NewFile left = RemoveLeftFile(place); left.error != ERROR_SUCCESS)
            return left;
        file = CreateNew(place, access, share);
    }
    if (!file)
        return Refused(GetLastError());
    // Made through a link on the way: the new file is not the one asked for.
    if (!IsAt(file.Get(), place)) {
        NewFile refused = Refused(ERROR_ACCESS_DENIED, file.Get());
        MarkForDeletion(file.Get());
        return refused;
    }
    NewFile made;
    made.handle = std::move(file);
    return made;
}

NewFile OpenOwnFile(const std::string& path, DWORD access, DWORD share)
{
    const std::wstring place = ExpectedPlace(path);
    if (place.empty())
        return Refused(ERROR_INVALID_NAME);
    KernelHandle file(CreateFileW(place.c_str(), access | DELETE | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return Refused(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.Get(), &information))
        return Refused(GetLastError());
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0
        || information.nNumberOfLinks != 1 || !IsAt(file.Get(), place))
        return Refused(ERROR_ACCESS_DENIED, file.Get());
    NewFile opened;
    opened.handle = std::move(file);
    return opened;
}

bool MarkForDeletion(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool RenameThrough(HANDLE file, const std::string& newPath)
{
    // The name in the system's own form ("\??\C:\..."), which the rename
    // takes as it stands; the buffer's spare character ends it.
    const std::wstring name = L"\\??\\" + Widen(newPath);
    std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}
