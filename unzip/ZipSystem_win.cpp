// The ZIP unit's system calls on Windows. Paths are UTF-8 and reach the
// system as UTF-16 through the wide-character calls.
#include "DecoderState.h"
#include "ZipSystem.h"

#include <windows.h>

#include <string>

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

ZipFile ZipFile::Create(const char* path)
{
    const HANDLE file = CreateFileW(
        Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

void ZipFile::Close()
{
    if (m_handle != kNoHandle)
        CloseHandle(Handle(m_handle));
    m_handle = kNoHandle;
}

namespace ZipSystem {

bool FileExists(const char* path)
{
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const char* path)
{
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const char* path)
{
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
}

bool RemoveFile(const char* path)
{
    return DeleteFileW(Wide(path).c_str()) != 0;
}

bool SetAttributes(const char* path, int32_t attributes)
{
    // 0 is not a valid attribute set for SetFileAttributes; FILE_ATTRIBUTE_NORMAL means "none".
    const DWORD value = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : static_cast<DWORD>(attributes);
    return SetFileAttributesW(Wide(path).c_str(), value) != 0;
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
