#pragma once
// The operating-system calls of the ZIP unit, behind one narrow interface so
// that the walker and the decoders stay portable. Paths here are UTF-8.
// ZipSystem_win.cpp turns them into UTF-16 for the wide-character calls, so a
// name that an archive gives in UTF-8 is created as itself whatever the system
// code page; ZipSystem_posix.cpp hands them to the POSIX calls as they are,
// turning the unit's '\' separators into '/' at this boundary. Nothing here
// throws.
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
// The UTF-8 form of 8-bit text in the system code page (the paths callers
// pass, the names an archive does not mark as UTF-8), read as the system's
// 8-bit calls read it. False when it has none. The POSIX side's code page is
// UTF-8 itself: its text stays as it is.
bool SystemCodePageToUtf8(const std::string& text, std::string& utf8);
// How the system code page shows a valid UTF-8 text, for reports only: a
// character it lacks becomes its default character, never a look-alike.
std::string Utf8ToSystemCodePageForDisplay(const std::string& utf8);
// The thread's message pump, the system-wide key poll and the millisecond clock.
ZipUi& SystemUi();

} // namespace ZipSystem
