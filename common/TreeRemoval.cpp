#include "TreeRemoval.h"

#include "Files.h"
#include "Handles.h"
#include "OzError.h"
#include "Text.h"

namespace {

constexpr char kLeadsElsewhere[] = "it leads elsewhere (a link), so it is left as it is";
constexpr char kNotAFullPath[] = "it is not a full path";

// The attributes SetFileAttributes takes; the others of a search entry
// (folder, link, compression, ...) belong to the file system.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
    | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A place in the tree twice: as the reports name it (the caller's folder text
// and the names joined with "\"), and as the file calls take it, verbatim.
struct Location {
    std::string shown;
    std::wstring system;

    Location Child(const std::wstring& name) const { return {shown + "\\" + Narrow(name), system + L"\\" + name}; }
};

// One walk: how it reports and what it may schedule.
class Walk {
public:
    explicit Walk(const TreeRemoval& how)
        : m_how(how)
    { }

    bool Tree(const Location& folder) const;
    bool Entry(const Location& folder, const std::wstring& name, DWORD attributes) const;

private:
    bool Report(RemovalEvent event, const std::string& path, const std::string& why = {}) const;
    bool FailedCall(RemovalEvent event, const std::string& path) const
    {
        return Report(event, path, SystemErrorText(GetLastError()));
    }
    bool Link(const Location& link, DWORD attributes) const;
    bool File(const Location& file, DWORD attributes) const;
    bool AtRestart(const Location& location) const;
    bool ScheduledSince(size_t count) const { return m_how.scheduled != nullptr && m_how.scheduled->size() > count; }
    size_t ScheduledCount() const { return m_how.scheduled != nullptr ? m_how.scheduled->size() : 0; }

    const TreeRemoval& m_how;
};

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

bool Walk::Report(RemovalEvent event, const std::string& path, const std::string& why) const
{
    if (m_how.report)
        m_how.report({event, path, why});
    return false;
}

// Has the system delete location at the next restart; a folder goes after
// what it holds, as the system performs the deletions in the order asked.
bool Walk::AtRestart(const Location& location) const
{
    if (m_how.scheduled == nullptr || !MoveFileExW(location.system.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return false;
    m_how.scheduled->push_back(location.shown);
    return true;
}

// A link that the system opens as itself is removed as a link: RemoveDirectory
// on a folder link and DeleteFile on a file link take the link away and leave
// what it points to. Its attributes are not touched, as that reaches the
// target. The file calls below act on paths, and a system that cannot open a
// link as itself (Wine, for a Unix symbolic link: it reports the link's folder
// with the reparse-point attribute, a link to a file as a plain file, and
// deletes or renames the target through either) resolves it on every call;
// such an entry leads elsewhere and is left alone.
bool Walk::Link(const Location& link, DWORD attributes) const
{
    const RemovalEvent stays = IsFolder(attributes) ? RemovalEvent::SubFolderStays : RemovalEvent::FileStays;
    if (!IsWhereItIsFound(link.system))
        return Report(stays, link.shown, kLeadsElsewhere);
    const BOOL removed
        = IsFolder(attributes) ? RemoveDirectoryW(link.system.c_str()) : DeleteFileW(link.system.c_str());
    return removed || FailedCall(stays, link.shown);
}

bool Walk::File(const Location& file, DWORD attributes) const
{
    // A read-only file cannot be deleted; a failure to clear the bit is
    // reported, and the deletion is still tried.
    const DWORD kept = attributes & kSettableAttributes;
    if (!SetFileAttributesW(file.system.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
        FailedCall(RemovalEvent::AttributesStay, file.shown);
    if (DeleteFileW(file.system.c_str()))
        return true;
    const DWORD error = GetLastError();
    if (IsHeldOpen(error) && AtRestart(file))
        return true;
    return Report(RemovalEvent::FileStays, file.shown, SystemErrorText(error));
}

bool Walk::Entry(const Location& folder, const std::wstring& name, DWORD attributes) const
{
    if (!IsOwnEntry(name))
        return true;
    const Location entry = folder.Child(name);
    // A link, or an entry that a path does not reach as itself, is never walked.
    if (IsLink(attributes) || !IsWhereItIsFound(entry.system))
        return Link(entry, attributes);
    if (IsFolder(attributes))
        return Tree(entry) || Report(RemovalEvent::SubFolderStays, entry.shown);
    return File(entry, attributes);
}

bool Walk::Tree(const Location& folder) const
{
    if (folder.system.empty())
        return Report(RemovalEvent::FolderStays, folder.shown, kNotAFullPath);
    const DWORD attributes = GetFileAttributesW(folder.system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolder(attributes)) {
        Report(RemovalEvent::FolderMissing, folder.shown);
        return true;
    }
    // A folder reached through a link stays; one that is itself a link the
    // system opens as itself goes as a link. Either way no target is walked.
    if (!IsWhereItIsFound(folder.system))
        return Report(RemovalEvent::FolderStays, folder.shown, kLeadsElsewhere);
    if (IsLink(attributes))
        return RemoveDirectoryW(folder.system.c_str()) || FailedCall(RemovalEvent::FolderStays, folder.shown);
    const size_t scheduledBefore = ScheduledCount();
    {
        // Entries in the order the file system gives them. The search is
        // closed before the folder is removed: an open search keeps it.
        WIN32_FIND_DATAW found{};
        const FindHandle search(FindFirstFileW((folder.system + L"\\*.*").c_str(), &found));
        if (search) {
            do {
                if (!Entry(folder, found.cFileName, found.dwFileAttributes))
                    return false; // reported where it failed and on the way up
            } while (FindNextFileW(search.Get(), &found));
        }
    }
    if (ScheduledSince(scheduledBefore))
        return AtRestart(folder) || FailedCall(RemovalEvent::FolderStays, folder.shown);
    return RemoveDirectoryW(folder.system.c_str()) || FailedCall(RemovalEvent::FolderStays, folder.shown);
}

Location LocationOf(const std::string& folder)
{
    return {folder, VerbatimPath(folder)};
}

} // namespace

std::wstring VerbatimPath(const std::string& fullPath)
{
    const std::wstring given = Widen(fullPath);
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), length, full.data(), nullptr));
    if (full.empty() || full != given)
        return {};
    if (full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring FinalPathOf(const std::wstring& path)
{
    // Attribute access only, which no sharing mode refuses.
    const KernelHandle file(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file ? FinalPathOf(file.Get()) : std::wstring();
}

bool IsWhereItIsFound(const std::wstring& verbatimPath)
{
    const std::wstring resolved = FinalPathOf(verbatimPath);
    return !resolved.empty()
        && CompareStringOrdinal(resolved.c_str(), -1, verbatimPath.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool RemoveFolderTree(const std::string& folder, const TreeRemoval& how)
{
    return Walk(how).Tree(LocationOf(folder));
}

bool RemoveFolderEntry(const std::string& folder, const std::string& name, DWORD attributes, const TreeRemoval& how)
{
    return Walk(how).Entry(LocationOf(folder), Widen(name), attributes);
}
