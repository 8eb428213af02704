#pragma once
// The operating-system calls of the ZIP unit, behind one narrow interface so
// that the walker and the decoders stay portable. Paths here are UTF-8.
// ZipSystem_win.cpp turns them into UTF-16 for the wide-character calls, so a
// name that an archive gives in UTF-8 is created as itself whatever the system
// code page; ZipSystem_posix.cpp hands them to the POSIX calls as they are,
// turning the unit's '\' separators into '/' at this boundary. Nothing here
// throws.
#include <cstdint>
#include <memory>
#include <string>

class ZipUi;
class ZipTarget;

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
    // Sets the MS-DOS attribute byte's read-only, hidden, system and archive
    // bits. The POSIX side keeps only read-only, as the write permission of
    // the owner.
    bool SetAttributes(int32_t attributes);
    void Close();

private:
    friend class ZipTarget; // creates the files it hands out
    static constexpr intptr_t kNoHandle = -1; // INVALID_HANDLE_VALUE, or no descriptor
    explicit ZipFile(intptr_t handle)
        : m_handle(handle)
    { }
    intptr_t m_handle = kNoHandle;
};

// The folder an extraction writes into, held open while it runs. Whoever can
// write below it (a folder beside an archive may be anyone's) must not be
// able to aim a file or folder the unit creates elsewhere with a link:
// everything created through it lies where its path names it below the
// target, with no link on the way. On Windows each file is created new
// (CREATE_NEW, the name itself never followed: FILE_FLAG_OPEN_REPARSE_POINT)
// and each folder made, and then the handle's final path is checked; one
// found elsewhere (a link on the way) is deleted again through its own
// handle and the creation fails. A file found there already is checked the
// same way before it is opened for writing, and then only through its handle. On POSIX every step is taken from the
// target's descriptor without following a link (openat with O_NOFOLLOW, and
// O_EXCL for the file). Paths are the target's path as given followed by the
// part below it.
class ZipTarget {
public:
    // Opens the folder, which must exist and must not itself be a link (its
    // final path is its parent's and its own name). Not open otherwise: every
    // creation through it then fails.
    explicit ZipTarget(const char* path);
    ~ZipTarget();
    ZipTarget(const ZipTarget&) = delete;
    ZipTarget& operator=(const ZipTarget&) = delete;

    bool IsOpen() const;
    // Whether the folder at the target's path is still the one held, and no
    // link. (A held folder cannot be renamed on Windows; under Wine it can.)
    bool IsInPlace() const;
    // Makes the missing folders of path below the target, up to its last '\'.
    // False at the first that can be neither found nor made, or is a link.
    bool MakeFolders(const char* path) const;
    // A new file at path for writing, its folders existing. A plain file
    // there already (an archive may name one twice) is replaced, read-only or
    // not; a link there, or one on the way, leaves the result not open.
    ZipFile NewFile(const char* path) const;
    // Deletes a file that NewFile made, and closes it.
    void Discard(ZipFile& file, const char* path) const;
    // Sets the attributes of the folder at path (ZipFile::SetAttributes); the
    // POSIX side leaves folders' permissions alone.
    bool SetFolderAttributes(const char* path, int32_t attributes) const;

private:
    // The part of path below the target, '/' turned into '\' and repeated
    // separators made one, as the system names it; false when path does not
    // begin with the target's path, or when a component of the part is '..'
    // (the names given are made safe before, but what climbs is refused here
    // whatever the caller did).
    bool Below(const char* path, std::string& part) const
    {
        size_t at = 0;
        for (; at < m_path.size(); ++at)
            if (Separated(path[at]) != m_path[at])
                return false;
        part.clear();
        for (const char* p = path + at; *p; ++p)
            if (Separated(*p) != '\\' || (!part.empty() && part.back() != '\\'))
                part += Separated(*p);
        return ('\\' + part + '\\').find("\\..\\") == std::string::npos;
    }
    static char Separated(char c) { return c == '/' ? '\\' : c; }

    struct State; // the system's handle on the folder and its place
    std::string m_path; // as given, '/' turned into '\', ending in '\'
    std::unique_ptr<State> m_state;
};

namespace ZipSystem {

// True when path names an existing file that is not a directory.
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
// Makes one folder, following links: for the target's own path, which is
// the caller's. (Not CreateDirectory: <windows.h> defines that name as a macro.)
bool MakeDirectory(const char* path);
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
