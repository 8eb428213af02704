// The ZIP unit's system calls on POSIX: the host build, the tests and the
// fuzzer. Paths arrive with '\' separators and leave with '/'.
#include "DecoderState.h"
#include "ZipSystem.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works on a copy, so the caller's path stays as it was: "out\a\b.txt" reaches the system as
// "out/a/b.txt". A '\' can therefore never be part of a file name here.
std::string NativePath(const char* path)
{
    std::string native(path);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

int Descriptor(intptr_t handle)
{
    return static_cast<int>(handle);
}

// No window messages and no keyboard to poll on the host; the clock is monotonic.
class PosixUi : public ZipUi {
public:
    void DispatchPendingMessages() override { }
    bool IsKeyDown(int32_t) override { return false; }
    uint32_t TickCount() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
};

} // namespace

ZipFile ZipFile::OpenRead(const char* path)
{
    // A folder opens too, but every read of it fails (EISDIR).
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? ZipFile() : ZipFile(fd);
}

ZipFile ZipFile::Create(const char* path)
{
    // The process umask takes its bits off 0666. An existing file loses its content here, before
    // the first write.
    const int fd = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? ZipFile() : ZipFile(fd);
}

// read may deliver less than asked, so the loop goes on until length is reached. A total below
// length thus means the end of the file, and an error after some bytes still gives -1.
int32_t ZipFile::Read(void* buffer, int32_t length)
{
    int32_t total = 0;
    while (total < length) {
        const ssize_t count = read(Descriptor(m_handle), static_cast<char*>(buffer) + total, length - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        total += static_cast<int32_t>(count);
    }
    return total;
}

bool ZipFile::Write(const void* data, int32_t length)
{
    int32_t total = 0;
    while (total < length) {
        const ssize_t count = write(Descriptor(m_handle), static_cast<const char*>(data) + total, length - total);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 is a failure too; going on after it could loop without progress.
        if (count <= 0)
            return false;
        total += static_cast<int32_t>(count);
    }
    return true;
}

bool ZipFile::Seek(int64_t offset)
{
    // lseek returns the new position, or -1 on failure. A position beyond the end is accepted, and
    // the next Read then returns 0.
    return lseek(Descriptor(m_handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

int64_t ZipFile::Size()
{
    struct stat info { };
    const bool isFile = fstat(Descriptor(m_handle), &info) == 0 && !S_ISDIR(info.st_mode);
    return isFile ? static_cast<int64_t>(info.st_size) : -1;
}

namespace {

// mktime looks at the time zone file on every call; the entries of an
// archive mostly share a few stamps, so the last conversion is kept.
std::time_t LocalSeconds(uint32_t dosTime)
{
    static uint32_t s_lastStamp = 0;
    static std::time_t s_lastSeconds = -1;
    // -1 marks both an empty cache and a failed conversion, so a stamp that failed is converted
    // again. The two statics have no lock and rely on a single thread.
    if (dosTime == s_lastStamp && s_lastSeconds != -1)
        return s_lastSeconds;
    std::tm local{};
    // For 0x582163C5 the fields are year 44, month 1, day 1, 12:30 and 5, which gives 2024-01-01
    // 12:30:10: tm counts years from 1900 and months from 0, and the stamp holds seconds in steps
    // of two.
    local.tm_year = static_cast<int>((dosTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dosTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    // Lets mktime work out whether daylight saving time applied at that date.
    local.tm_isdst = -1;
    s_lastStamp = dosTime;
    s_lastSeconds = std::mktime(&local);
    return s_lastSeconds;
}

} // namespace

bool ZipFile::SetDosTime(uint32_t dosTime)
{
    const std::time_t seconds = LocalSeconds(dosTime);
    if (seconds == static_cast<std::time_t>(-1))
        return false;
    // The first value is the access time, the second the modification time; both get the stamp.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return futimens(Descriptor(m_handle), times) == 0;
}

void ZipFile::Close()
{
    if (m_handle != kNoHandle)
        close(Descriptor(m_handle));
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    m_handle = kNoHandle;
}

namespace ZipSystem {

bool FileExists(const char* path)
{
    struct stat info { };
    return stat(NativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const char* path)
{
    struct stat info { };
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const char* path)
{
    // Creates just the last folder of the path and fails when it exists already.
    return mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool RemoveFile(const char* path)
{
    return unlink(NativePath(path).c_str()) == 0;
}

bool SetAttributes(const char* path, int32_t attributes)
{
    constexpr int32_t kReadOnly = 0x01;
    const std::string native = NativePath(path);
    struct stat info { };
    // A folder keeps its permissions: without write permission nothing could be extracted into it.
    if (stat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // Read-only takes the write permission from everyone, but its absence gives it back to the
    // owner alone: 0664 becomes 0444, and then 0644. ExtractArchive passes 0 before it overwrites
    // a file, so that Create can open it.
    const mode_t mode
        = (attributes & kReadOnly) ? info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : info.st_mode | S_IWUSR;
    // The mask drops the file type bits that st_mode also carries.
    return mode == info.st_mode || chmod(native.c_str(), mode & 07777) == 0;
}

bool SystemCodePageToUtf8(const std::string& text, std::string& utf8)
{
    utf8 = text;
    return true;
}

std::string Utf8ToSystemCodePageForDisplay(const std::string& utf8)
{
    return utf8;
}

ZipUi& SystemUi()
{
    static PosixUi ui;
    return ui;
}

} // namespace ZipSystem
