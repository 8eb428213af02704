#include "ProgramFolderCheck.h"

#include "GetImportantDir.h"
#include "Handles.h"
#include "InstallLayout.h"
#include "OzLang.h"
#include "Text.h"
#include "TreeRemoval.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace {

constexpr BilingualText kRefused = {"Ozvik was not uninstalled, and nothing was removed: the program folder %s %s.",
    "Ozvik를 제거하지 않았으며 아무것도 삭제하지 않았습니다. 프로그램 폴더 %s: %s."};
constexpr BilingualText kNotFullPath = {"is not a full path", "전체 경로가 아닙니다"};
constexpr BilingualText kLink = {"is a link or is reached through one", "링크이거나 링크를 거쳐 닿는 폴더입니다"};
constexpr BilingualText kDriveRoot = {"is the root of a drive", "드라이브의 루트입니다"};
constexpr BilingualText kSystemFolder
    = {"is or holds %s, a folder of the system", "시스템 폴더 %s이거나 그것을 포함합니다"};
constexpr BilingualText kProfile = {"is a user's profile", "사용자 프로필입니다"};
constexpr BilingualText kNoProgram = {"holds no Ozvik.exe", "Ozvik.exe가 없습니다"};

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether folder is inner or below it.
bool IsOrHolds(const std::wstring& folder, const std::wstring& inner)
{
    return SameFolder(folder, inner)
        || (inner.size() > folder.size() && inner[folder.size()] == L'\\'
            && SameFolder(folder, inner.substr(0, folder.size())));
}

std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::string KnownFolder(const KNOWNFOLDERID& id)
{
    wchar_t* path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(id, 0, nullptr, &path);
    const ShellPath owned(path);
    return SUCCEEDED(found) ? Narrow(path) : std::string();
}

std::string Wow64SystemFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    const UINT length = GetSystemWow64DirectoryW(path, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::string() : Narrow(path);
}

// A folder as the system names it, and its final path (empty when it has none).
struct SystemFolder {
    std::string name;
    std::wstring final;
};

SystemFolder Resolved(const std::string& name)
{
    return {name, name.empty() ? std::wstring() : FinalPathOf(VerbatimPath(name))};
}

// The folders no removal may be or hold. Program Files and Common Files in
// both registry views: a 32-bit program on 64-bit Windows sees the "(x86)"
// ones in its own.
std::vector<SystemFolder> SystemFolders()
{
    return {Resolved(GetWindowsDir()), Resolved(GetSystemDir()), Resolved(Wow64SystemFolder()),
        Resolved(GetProgramFilesDir()), Resolved(GetProgramFilesDir(KEY_WOW64_64KEY)), Resolved(GetCommonFilesDir()),
        Resolved(GetCommonFilesDir(KEY_WOW64_64KEY)), Resolved(KnownFolder(FOLDERID_UserProfiles))};
}

// Whether the folder is a profile: one in the folder of the users' profiles,
// or this user's own wherever it lies.
bool IsProfile(const std::wstring& folder)
{
    const SystemFolder profiles = Resolved(KnownFolder(FOLDERID_UserProfiles));
    const SystemFolder own = Resolved(KnownFolder(FOLDERID_Profile));
    return (!profiles.final.empty() && SameFolder(ParentOf(folder), profiles.final))
        || (!own.final.empty() && SameFolder(folder, own.final));
}

bool IsDriveRoot(const std::string& folder)
{
    const std::wstring path = Widen(folder);
    std::wstring root(path.size() + 2, L'\0');
    if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return false;
    root.resize(wcslen(root.c_str()));
    while (!root.empty() && root.back() == L'\\')
        root.pop_back();
    std::wstring given = path;
    while (!given.empty() && given.back() == L'\\')
        given.pop_back();
    return SameFolder(root, given);
}

// The installed main program: a file that is itself where it is found.
bool HoldsMainProgram(const std::wstring& folder)
{
    const std::wstring program = folder + L"\\" + Widen(kMainProgramFile);
    const DWORD attributes = GetFileAttributesW(program.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && IsWhereItIsFound(program);
}

// Why the folder may not go, as a phrase; empty when it may.
std::string Objection(const std::string& folder)
{
    const std::wstring verbatim = VerbatimPath(folder);
    if (verbatim.empty())
        return Say(kNotFullPath);
    const DWORD attributes = GetFileAttributesW(verbatim.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {}; // not there: nothing to remove
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsWhereItIsFound(verbatim))
        return Say(kLink);
    if (IsDriveRoot(folder))
        return Say(kDriveRoot);
    for (const SystemFolder& system : SystemFolders()) {
        if (!system.final.empty() && IsOrHolds(verbatim, system.final))
            return Say(kSystemFolder, {system.name});
    }
    if (IsProfile(verbatim))
        return Say(kProfile);
    if (!HoldsMainProgram(verbatim))
        return Say(kNoProgram);
    return {};
}

} // namespace

std::string ProgramFolderRefusal(const std::string& folder)
{
    const std::string objection = Objection(folder);
    return objection.empty() ? objection : Say(kRefused, {folder, objection});
}
