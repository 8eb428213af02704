// The ZIP unit's system calls on Windows. Paths are UTF-8 and reach the
// system as UTF-16 through the wide-character calls, in the "\\?\" form
// where they name what an extraction creates or looks for: an entry's output
// path may pass the 259 characters that the plain form allows.
#include "DecoderState.h"
#include "Handles.h"
#include "ZipSystem.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

HANDLE Handle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

intptr_t Value(HANDLE handle)
{
    return reinterpret_cast<intptr_t>(handle);
}

class WindowsUi : public ZipUi {
public:
    void DispatchPendingMessages() override
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // The high bit of GetAsyncKeyState: the key is down at this moment, whichever window has the focus.
    bool IsKeyDown(int32_t virtualKey) override { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }
    uint32_t TickCount() override { return GetTickCount(); }
};

// The UTF-16 form of text in codePage; empty when the call fails. With
// MB_ERR_INVALID_CHARS a sequence that is not valid fails the call instead of
// becoming U+FFFD; without it the text is read as the 8-bit calls read it.
std::wstring WideFrom(UINT codePage, DWORD flags, const std::string& text)
{
    const auto length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), wideLength) != wideLength)
        return {};
    return wide;
}

// The 8-bit form of wide in codePage; empty when the call fails.
std::string NarrowTo(UINT codePage, DWORD flags, const std::wstring& wide)
{
    const auto wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), wideLength, text.data(), length, nullptr, nullptr) != length)
        return {};
    return text;
}

// A path of the unit as the wide-character calls take it. A path that is not
// valid UTF-8 becomes empty, which every call refuses: never another name.
std::wstring Wide(const char* path)
{
    return WideFrom(CP_UTF8, MB_ERR_INVALID_CHARS, path);
}

// A full path in the "\\?\" form, which the system takes as it stands, at
// any length: "C:\x" becomes "\\?\C:\x", "\\server\share" "\\?\UNC\server\share".
// The system no longer removes "." and ".." or trailing dots and blanks from
// such a path; the unit creates no such name.
std::wstring LongForm(const std::wstring& full)
{
    if (full.rfind(LR"(\\?\)", 0) == 0 || full.rfind(LR"(\\.\)", 0) == 0)
        return full;
    if (full.rfind(LR"(\\)", 0) == 0)
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

// A path of the unit, made full, in the "\\?\" form; empty (refused by
// every call) when it is not valid UTF-8 or cannot be made full.
std::wstring LongPath(const char* path)
{
    const std::wstring given = Wide(path);
    if (given.empty())
        return {};
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return {};
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), length, full.data(), nullptr));
    return full.empty() ? full : LongForm(full);
}

// The MS-DOS attribute bits a file takes: read-only, hidden, system, archive.
constexpr DWORD kSettableAttributes
    = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Through the handle, never the path again; times of 0 stay as they are.
bool SetBasicAttributes(HANDLE handle, int32_t attributes)
{
    FILE_BASIC_INFO basic{};
    const DWORD kept = static_cast<DWORD>(attributes) & kSettableAttributes;
    // 0 is "unchanged" here; FILE_ATTRIBUTE_NORMAL means "none".
    basic.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Deletes what the handle holds (opened with DELETE access) once it closes.
bool DeleteThrough(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A file or folder opened as itself: a link at its name is opened as the
// link where the system can (FILE_FLAG_OPEN_REPARSE_POINT), and is then found
// out by its attribute; where it cannot (Wine, for a Unix link), by the final path.
KernelHandle OpenAsItself(const std::wstring& path, DWORD access, DWORD flags)
{
    return KernelHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}
constexpr DWORD kFolder = FILE_FLAG_BACKUP_SEMANTICS; // CreateFile opens a folder only with it

// The handle's path with every link on the way resolved, in the "\\?\" form,
// without a trailing '\'; empty when the system cannot tell.
std::wstring FinalPath(HANDLE handle)
{
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring path(GetFinalPathNameByHandleW(handle, nullptr, 0, flags), L'\0');
    if (path.empty())
        return {};
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags));
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The handle's path on its volume ("\\users\\x"), every link on the way
// resolved as for the final path; empty when the system cannot tell.
std::wstring PathOnVolume(HANDLE handle)
{
    // Room for the longest path the system takes.
    std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size() * sizeof(DWORD))))
        return {};
    return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

bool OnSameVolume(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second)
        && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber;
}

// The drive of a final path, "\\?\C:" of "\\?\C:\x"; empty for another volume's form.
std::wstring DriveOf(const std::wstring& finalPath)
{
    const bool drive = finalPath.size() >= 6 && finalPath.compare(0, 4, LR"(\\?\)") == 0 && finalPath[5] == L':';
    return drive ? finalPath.substr(0, 6) : std::wstring();
}

DWORD AttributesOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return INVALID_FILE_ATTRIBUTES;
    return tag.FileAttributes;
}

bool IsPlain(HANDLE handle, bool folder)
{
    const DWORD attributes = AttributesOf(handle);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
        && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// Whether path is folder's final path, '\' and name, the name in any letter
// case (as the file system matches it).
bool IsIn(const std::wstring& path, const std::wstring& folder, const std::wstring& name)
{
    return !folder.empty() && path.size() == folder.size() + 1 + name.size()
        && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == L'\\'
        && CompareStringOrdinal(path.c_str() + folder.size() + 1, static_cast<int>(name.size()), name.c_str(),
               static_cast<int>(name.size()), TRUE)
        == CSTR_EQUAL;
}

} // namespace

ZipFile ZipFile::OpenRead(const char* path)
{
    // Others may read and write the archive meanwhile, as with the run-time
    // library's file modes, and rename or delete it: the updater holds the
    // package it unpacks open with those rights, denying them to everyone else.
    const HANDLE file
        = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file == INVALID_HANDLE_VALUE ? ZipFile() : ZipFile(Value(file));
}

int32_t ZipFile::Read(void* buffer, int32_t length)
{
    int32_t total = 0;
    while (total < length) {
        DWORD count = 0;
        if (!ReadFile(Handle(m_handle), static_cast<char*>(buffer) + total, static_cast<DWORD>(length - total), &count,
                nullptr))
            return -1;
        if (count == 0)
            break;
        total += static_cast<int32_t>(count);
    }
    return total;
}

bool ZipFile::Write(const void* data, int32_t length)
{
    DWORD count = 0;
    return WriteFile(Handle(m_handle), data, static_cast<DWORD>(length), &count, nullptr)
        && count == static_cast<DWORD>(length);
}

bool ZipFile::Seek(int64_t offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(Handle(m_handle), distance, nullptr, FILE_BEGIN) != 0;
}

int64_t ZipFile::Size()
{
    LARGE_INTEGER size;
    return GetFileSizeEx(Handle(m_handle), &size) ? size.QuadPart : -1;
}

bool ZipFile::SetDosTime(uint32_t dosTime)
{
    FILETIME local;
    FILETIME universal;
    return DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16), static_cast<WORD>(dosTime & 0xFFFF), &local)
        && LocalFileTimeToFileTime(&local, &universal) && SetFileTime(Handle(m_handle), nullptr, nullptr, &universal);
}

bool ZipFile::SetAttributes(int32_t attributes)
{
    return SetBasicAttributes(Handle(m_handle), attributes);
}

void ZipFile::Close()
{
    if (m_handle != kNoHandle)
        CloseHandle(Handle(m_handle));
    m_handle = kNoHandle;
}

// The same file or folder: volume and file index.
bool IsSameFile(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(one, &first) && GetFileInformationByHandle(other, &second)
        && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh
        && first.nFileIndexLow == second.nFileIndexLow;
}

struct ZipTarget::State {
    KernelHandle folder;
    std::wstring full; // the path as given, made full
    std::wstring place; // the folder's final path

    // What part names below the target, in the "\\?\" form: the target's
    // full path as it was opened, then part, which nothing normalises again.
    std::wstring At(const std::string& part) const
    {
        const std::wstring below = Wide(part.c_str());
        if (below.empty() && !part.empty())
            return {};
        return LongForm(full) + (full.back() == L'\\' ? L"" : L"\\") + below;
    }

    // Where the handle really leads, as its final path. Where the system
    // tells none (Wine tells none past 259 characters), a handle on the
    // target's drive leads to that drive's path of it.
    std::wstring FinalPlace(HANDLE handle) const
    {
        std::wstring path = FinalPath(handle);
        if (!path.empty() || DriveOf(place).empty() || !OnSameVolume(handle, folder.Get()))
            return path;
        const std::wstring onVolume = PathOnVolume(handle);
        return onVolume.empty() ? onVolume : DriveOf(place) + onVolume;
    }

    // Whether the handle holds a file (or folder) at part below the target:
    // not a link itself, and reached through none.
    bool Holds(HANDLE handle, const std::string& part, bool isFolder) const
    {
        return IsPlain(handle, isFolder) && IsIn(FinalPlace(handle), place, Wide(part.c_str()));
    }

    static ZipFile Owned(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? ZipFile() : ZipFile(Value(handle)); }

    // A new file at path, its name never followed.
    static ZipFile CreateNew(const std::wstring& path)
    {
        return Owned(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }

    // The file at path below the target, read-only or not, opened for
    // writing and emptied: it keeps its name (an archive may name one file
    // twice, in two letter cases too). Only a plain file of one name: through
    // a hard link the write would reach a file elsewhere.
    static ZipFile Reuse(const KernelHandle& old)
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(old.Get(), &info) || info.nNumberOfLinks != 1
            || !SetBasicAttributes(old.Get(), 0))
            return {};
        // The same file as the checked handle, not the path again.
        ZipFile file = Owned(ReOpenFile(old.Get(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, 0));
        FILE_END_OF_FILE_INFO empty{};
        if (file.IsOpen()
            && !SetFileInformationByHandle(Handle(file.m_handle), FileEndOfFileInfo, &empty, sizeof empty))
            return {};
        return file;
    }

    // Makes one folder below the target, or finds it made.
    bool MakeFolder(const std::string& part) const
    {
        const std::wstring wide = At(part);
        const bool made = CreateDirectoryW(wide.c_str(), nullptr) != 0;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        const KernelHandle found = OpenAsItself(wide, FILE_READ_ATTRIBUTES | (made ? DELETE : 0), kFolder);
        if (found && Holds(found.Get(), part, true))
            return true;
        // Made through a link: not left where it landed.
        if (found && made)
            DeleteThrough(found.Get());
        return false;
    }
};

ZipTarget::ZipTarget(const char* path)
    : m_state(std::make_unique<State>())
{
    for (const char* p = path; *p; ++p)
        m_path += Separated(*p);
    if (m_path.empty() || m_path.back() != '\\')
        m_path += '\\';
    const std::wstring given = Wide(path);
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), length, full.data(), nullptr));
    // "C:\x\" is the folder "C:\x"; "C:\" stays the drive's root.
    if (full.size() > 1 && full.back() == L'\\' && full[full.size() - 2] != L':')
        full.pop_back();
    // Held without delete sharing: while the run lasts, the folder can be
    // neither renamed nor removed, so nothing can take its place.
    KernelHandle folder(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, kFolder | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder || !IsPlain(folder.Get(), true))
        return;
    std::wstring place = FinalPath(folder.Get());
    // A drive's root has no parent folder to be linked from.
    const size_t slash = full.rfind(L'\\');
    if (slash != std::wstring::npos && slash + 1 < full.size()) {
        std::wstring parentPath = full.substr(0, slash);
        if (!parentPath.empty() && parentPath.back() == L':')
            parentPath += L'\\';
        const KernelHandle parent = OpenAsItself(parentPath, FILE_READ_ATTRIBUTES, kFolder);
        if (!parent || !IsIn(place, FinalPath(parent.Get()), full.substr(slash + 1)))
            return;
    }
    m_state->folder = std::move(folder);
    m_state->full = std::move(full);
    m_state->place = std::move(place);
}

ZipTarget::~ZipTarget() = default;

bool ZipTarget::IsOpen() const
{
    return static_cast<bool>(m_state->folder);
}

bool ZipTarget::IsInPlace() const
{
    if (!IsOpen())
        return false;
    const KernelHandle found = OpenAsItself(m_state->full, FILE_READ_ATTRIBUTES, kFolder);
    return found && IsPlain(found.Get(), true) && FinalPath(found.Get()) == m_state->place
        && IsSameFile(found.Get(), m_state->folder.Get());
}

bool ZipTarget::MakeFolders(const char* path) const
{
    std::string part;
    if (!IsOpen() || !Below(path, part))
        return false;
    for (size_t end = part.find('\\'); end != std::string::npos; end = part.find('\\', end + 1))
        if (!m_state->MakeFolder(part.substr(0, end)))
            return false;
    return true;
}

ZipFile ZipTarget::NewFile(const char* path) const
{
    std::string part;
    if (!IsOpen() || !Below(path, part) || part.empty() || part.back() == '\\')
        return {};
    const std::wstring wide = m_state->At(part);
    ZipFile file = State::CreateNew(wide);
    if (file.IsOpen()) {
        if (m_state->Holds(Handle(file.m_handle), part, false))
            return file;
        // Created through a link on the way: deleted where it landed, before a byte is written.
        Discard(file, path);
        return {};
    }
    if (GetLastError() != ERROR_FILE_EXISTS)
        return {};
    const KernelHandle old = OpenAsItself(wide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0);
    if (!old || !m_state->Holds(old.Get(), part, false))
        return {};
    return State::Reuse(old);
}

void ZipTarget::Discard(ZipFile& file, const char*) const
{
    if (file.IsOpen())
        DeleteThrough(Handle(file.m_handle));
    file.Close();
}

bool ZipTarget::SetFolderAttributes(const char* path, int32_t attributes) const
{
    std::string part;
    if (!IsOpen() || !Below(path, part))
        return false;
    if (!part.empty() && part.back() == '\\')
        part.pop_back();
    const KernelHandle folder = OpenAsItself(m_state->At(part), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kFolder);
    return folder && m_state->Holds(folder.Get(), part, true) && SetBasicAttributes(folder.Get(), attributes);
}

namespace ZipSystem {

bool FileExists(const char* path)
{
    const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const char* path)
{
    const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const char* path)
{
    return CreateDirectoryW(LongPath(path).c_str(), nullptr) != 0;
}

bool SystemCodePageToUtf8(const std::string& text, std::string& utf8)
{
    utf8.clear();
    if (text.empty())
        return true;
    // Flags 0: the name is read as CreateFileA would have read it.
    // WC_ERR_INVALID_CHARS: a lone surrogate fails instead of becoming U+FFFD.
    utf8 = NarrowTo(CP_UTF8, WC_ERR_INVALID_CHARS, WideFrom(CP_ACP, 0, text));
    return !utf8.empty();
}

std::string Utf8ToSystemCodePageForDisplay(const std::string& utf8)
{
    // WC_NO_BEST_FIT_CHARS: a character the code page lacks shows as the
    // default character, not as a look-alike ('.' for U+FF0E). UTF-8 as the
    // ANSI code page (a Windows option) refuses that flag and lacks nothing.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    return NarrowTo(CP_ACP, flags, WideFrom(CP_UTF8, MB_ERR_INVALID_CHARS, utf8));
}

ZipUi& SystemUi()
{
    static WindowsUi ui;
    return ui;
}

} // namespace ZipSystem
