#pragma once
// The operating-system calls of the ZIP unit, behind one narrow interface so
// that the walker and the decoders stay portable. ZipSystem_win.cpp implements
// it with the Win32 A-functions (paths in the system code page);
// ZipSystem_posix.cpp with POSIX calls, turning the unit's '\' separators into
// '/' at this boundary. Nothing here throws.
#include <cstdint>
#include <string>

class ZipUi;

// One open file; closed when the object goes. Not copyable, movable.
class ZipFile {
public:
    ZipFile() = default;
    ~ZipFile() { Close(); }
    ZipFile(ZipFile&& other) noexcept
        : m_handle(other.m_handle)
    {
        other.m_handle = kNoHandle;
    }
    ZipFile& operator=(ZipFile&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            other.m_handle = kNoHandle;
        }
        return *this;
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // Opens an existing file for reading; the result is not open on failure.
    static ZipFile OpenRead(const char* path);
    // Creates a file for writing, truncating an existing one.
    static ZipFile Create(const char* path);

    bool IsOpen() const { return m_handle != kNoHandle; }
    // Reads until length bytes or the end of the file; returns the count, -1 on failure.
    int32_t Read(void* buffer, int32_t length);
    // True when all length bytes were written.
    bool Write(const void* data, int32_t length);
    bool Seek(int64_t offset);
    // The file's size, -1 on failure.
    int64_t Size();
    // Sets the last-write time from an MS-DOS stamp (date high, time low) taken as local time.
    bool SetDosTime(uint32_t dosTime);
    void Close();

private:
    static constexpr intptr_t kNoHandle = -1; // INVALID_HANDLE_VALUE, or no descriptor
    explicit ZipFile(intptr_t handle)
        : m_handle(handle)
    { }
    intptr_t m_handle = kNoHandle;
};

namespace ZipSystem {

// True when path names an existing file that is not a directory.
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
// (Not CreateDirectory/DeleteFile: <windows.h> defines those names as macros.)
bool MakeDirectory(const char* path);
bool RemoveFile(const char* path);
// Sets the MS-DOS attribute byte (read-only, hidden, system, archive). The
// POSIX side keeps only read-only, as the write permission of the owner, and
// leaves folders alone.
bool SetAttributes(const char* path, int32_t attributes);
// The system code page's form of a valid UTF-8 text (an entry name marked as
// UTF-8). False when a character has no exact counterpart there: no default
// or best-fit character ever stands in, since '?' is a wildcard and a
// best-fit letter ('a' for U+0101, '.' for U+FF0E) may name another file.
// The POSIX side's code page is UTF-8 itself.
bool Utf8ToSystemCodePage(const std::string& utf8, std::string& text);
// The thread's message pump, the system-wide key poll and the millisecond clock.
ZipUi& SystemUi();

} // namespace ZipSystem
