// The ZIP unit's system calls on Windows. Paths are 8-bit strings in the
// system code page, so every call is the A-form, whatever UNICODE says.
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

std::wstring WideFrom(UINT codePage, const std::string& text)
{
    // MB_ERR_INVALID_CHARS: a sequence that is not valid fails the call instead of becoming U+FFFD.
    const int length
        = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(
        codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The ANSI code page's form of wide, or false when it needed a default
// character. WC_NO_BEST_FIT_CHARS keeps look-alikes from standing in; UTF-8
// as the ANSI code page (a Windows option) refuses that flag and
// lpUsedDefaultChar alike, and needs neither. Another code page that refused
// them would fail the call, and the name with it: never a wrong name.
bool AnsiFrom(const std::wstring& wide, std::string& ansi)
{
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const auto wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault)
        return false;
    ansi.assign(static_cast<size_t>(length), '\0');
    return WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, ansi.data(), length, nullptr, usedDefaultOut)
        == length
        && !usedDefault;
}

} // namespace

ZipFile ZipFile::OpenRead(const char* path)
{
    // Others may read and write the archive meanwhile, as with the run-time library's file modes.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file == INVALID_HANDLE_VALUE ? ZipFile() : ZipFile(Value(file));
}

ZipFile ZipFile::Create(const char* path)
{
    const HANDLE file
        = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const char* path)
{
    return CreateDirectoryA(path, nullptr) != 0;
}

bool RemoveFile(const char* path)
{
    return DeleteFileA(path) != 0;
}

bool SetAttributes(const char* path, int32_t attributes)
{
    // 0 is not a valid attribute set for SetFileAttributes; FILE_ATTRIBUTE_NORMAL means "none".
    const DWORD value = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : static_cast<DWORD>(attributes);
    return SetFileAttributesA(path, value) != 0;
}

bool Utf8ToSystemCodePage(const std::string& utf8, std::string& text)
{
    if (utf8.empty()) {
        text.clear();
        return true;
    }
    const std::wstring wide = WideFrom(CP_UTF8, utf8);
    // The round trip is what decides: it also catches a code page that
    // substitutes without saying so.
    return !wide.empty() && AnsiFrom(wide, text) && WideFrom(CP_ACP, text) == wide;
}

ZipUi& SystemUi()
{
    static WindowsUi ui;
    return ui;
}

} // namespace ZipSystem
