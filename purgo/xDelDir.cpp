#include "xDelDir.h"

#include "Dialogs.h"
#include "Handles.h"
#include "Text.h"

namespace {

// The box texts. The missing-folder text is Korean in either language.
constexpr char kFolderMissing[] = " 디렉토리가 없습니다.";
constexpr char kFolderStays[] = "Can not delete directory";
constexpr char kSubFolderFailed[] = "Cannot delete directory : ";
constexpr char kAttributesFailed[] = "Cannot set file attr. : ";
constexpr char kFileFailed[] = "Cannot delete file : ";

// The attributes SetFileAttributes takes; the others of a search entry
// (folder, link, compression, ...) belong to the file system.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
    | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A place in the tree twice: as the boxes show it (the caller's folder text
// and the names joined with "\"), and as the file calls take it: a "\\?\"
// path, so that names the path parser would rewrite (a trailing dot or blank,
// "...") reach the file system verbatim and never name a folder above.
struct Location {
    std::string shown;
    std::wstring system;

    Location Child(const std::wstring& name) const { return {shown + "\\" + Narrow(name), system + L"\\" + name}; }
};

Location LocationOf(const std::string& folder)
{
    const std::wstring given = Widen(folder);
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), length, full.data(), nullptr));
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return {folder, full};
    if (full.rfind(L"\\\\", 0) == 0)
        return {folder, L"\\\\?\\UNC\\" + full.substr(2)};
    return {folder, L"\\\\?\\" + full};
}

void ShowInformation(const std::string& text)
{
    Dialogs().MessageDlg(GetActiveWindow(), text, "Information", MB_OK | MB_ICONINFORMATION);
}

bool ShowFailure(const std::string& text)
{
    Dialogs().MessageDlg(GetActiveWindow(), text, "Error", MB_OK | MB_ICONERROR);
    return false;
}

// Names that are not an entry of their own: the folder itself, its parent,
// and a name with a separator (which no file system of Windows reports; it is
// refused rather than joined into a path that would leave the folder).
bool IsOwnEntry(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/") == std::wstring::npos;
}

bool IsLink(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool IsFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The final path of what path names, in the "\\?\" form; a link is opened as
// itself where the system can (FILE_FLAG_OPEN_REPARSE_POINT). Empty when it
// cannot be opened. Attribute access only, which no sharing mode refuses.
std::wstring FinalPath(const std::wstring& path)
{
    const KernelHandle file(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return {};
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring resolved(GetFinalPathNameByHandleW(file.Get(), nullptr, 0, flags), L'\0');
    if (resolved.empty())
        return {};
    resolved.resize(GetFinalPathNameByHandleW(file.Get(), resolved.data(), static_cast<DWORD>(resolved.size()), flags));
    return resolved;
}

// Whether path names the entry itself rather than what a link makes of it.
// The file calls below act on paths, and a system that cannot open a link as
// itself (Wine, for a Unix symbolic link: it reports the link's folder with the
// reparse-point attribute, a link to a file as a plain file, and deletes or
// renames the target through either) resolves it on every call; such an entry
// leads elsewhere and is left alone.
bool IsWhereItIsFound(const std::wstring& path)
{
    const std::wstring resolved = FinalPath(path);
    return !resolved.empty() && CompareStringOrdinal(resolved.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// What a file that cannot be deleted may become instead: a deletion at the
// next restart, listed here. Null when failures stay failures.
using Scheduled = std::vector<std::string>*;

bool DeleteTree(const Location& folder, Scheduled scheduled);

// A running program's own file refuses deletion with "access denied"; a file
// another program opened without delete sharing, with a sharing violation.
bool IsInUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Has the system delete location at the next restart; a folder goes after
// what it holds, as the system performs the deletions in the order asked.
bool DeleteAtRestart(const Location& location, Scheduled scheduled)
{
    if (scheduled == nullptr
        || !MoveFileExW(location.system.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return false;
    scheduled->push_back(location.shown);
    return true;
}

// Whether anything was scheduled since the list held count entries: the
// folder that holds it cannot go before the restart either.
bool ScheduledSince(Scheduled scheduled, size_t count)
{
    return scheduled != nullptr && scheduled->size() > count;
}

// A link that the system opens as itself is removed as a link: RemoveDirectory
// on a folder link and DeleteFile on a file link take the link away and leave
// what it points to. Its attributes are not touched, as that reaches the target.
bool DeleteLink(const Location& link, DWORD attributes)
{
    if (!IsWhereItIsFound(link.system))
        return false;
    if (IsFolder(attributes))
        return RemoveDirectoryW(link.system.c_str()) != FALSE;
    return DeleteFileW(link.system.c_str()) != FALSE;
}

bool DeleteFileEntry(const Location& file, DWORD attributes, Scheduled scheduled)
{
    // A read-only file cannot be deleted; a failure to clear the bit is
    // shown, and the deletion is still tried.
    const DWORD kept = attributes & kSettableAttributes;
    if (!SetFileAttributesW(file.system.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
        ShowFailure(kAttributesFailed + file.shown);
    return DeleteFileW(file.system.c_str()) || (IsInUse(GetLastError()) && DeleteAtRestart(file, scheduled))
        || ShowFailure(kFileFailed + file.shown);
}

bool DeleteEntry(const Location& folder, const std::wstring& name, DWORD attributes, Scheduled scheduled)
{
    if (!IsOwnEntry(name))
        return true;
    const Location entry = folder.Child(name);
    const std::string failure = (IsFolder(attributes) ? kSubFolderFailed : kFileFailed) + entry.shown;
    // A link, or an entry that a path does not reach as itself, is never walked.
    if (IsLink(attributes) || !IsWhereItIsFound(entry.system))
        return DeleteLink(entry, attributes) || ShowFailure(failure);
    if (IsFolder(attributes))
        return DeleteTree(entry, scheduled) || ShowFailure(failure);
    return DeleteFileEntry(entry, attributes, scheduled);
}

bool DeleteTree(const Location& folder, Scheduled scheduled)
{
    const DWORD attributes = GetFileAttributesW(folder.system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolder(attributes)) {
        ShowInformation(folder.shown + kFolderMissing);
        return true;
    }
    // A folder that is itself a link goes as a link; its target is not walked.
    if (IsLink(attributes))
        return DeleteLink(folder, attributes) || ShowFailure(kFolderStays);
    // The entries are named from the folder's final path, so that a link
    // above the folder (which the caller chose) does not make each entry look
    // like one.
    const std::wstring resolved = FinalPath(folder.system);
    const Location base{folder.shown, resolved.empty() ? folder.system : resolved};
    const size_t scheduledBefore = scheduled != nullptr ? scheduled->size() : 0;
    {
        // Entries in the order the file system gives them. The search is
        // closed before the folder is removed: an open search keeps it.
        WIN32_FIND_DATAW found{};
        const FindHandle search(FindFirstFileW((base.system + L"\\*.*").c_str(), &found));
        if (search) {
            do {
                if (!DeleteEntry(base, found.cFileName, found.dwFileAttributes, scheduled))
                    return false;
            } while (FindNextFileW(search.Get(), &found));
        }
    }
    if (ScheduledSince(scheduled, scheduledBefore))
        return DeleteAtRestart(base, scheduled) || ShowFailure(kFolderStays);
    return RemoveDirectoryW(base.system.c_str()) || ShowFailure(kFolderStays);
}

} // namespace

bool DeleteDirectory(const std::string& folder, std::vector<std::string>* scheduled)
{
    return DeleteTree(LocationOf(folder), scheduled);
}

bool DeleteDirectoryEntry(const std::string& folder, const TSearchEntry& entry)
{
    return DeleteEntry(LocationOf(folder), Widen(entry.name), entry.attributes, nullptr);
}
