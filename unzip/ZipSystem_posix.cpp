// The ZIP unit's system calls on POSIX: the host build, the tests and the
// fuzzer. Paths arrive with '\' separators and leave with '/'.
#include "DecoderState.h"
#include "ZipSystem.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both separators end up as '/', so a path that mixes them still works. The result is a copy, and
// callers that use c_str() on it need the temporary only until the system call returns.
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
        // The 32-bit count wraps after about 49.7 days. An unsigned difference of two counts stays
        // right across one wrap.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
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

// Loops because read may deliver less than asked. A count below length therefore means the end of
// the file, and a failure gives -1 even when earlier rounds already filled part of the buffer.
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
        // A count of 0 is taken as failure too, since retrying without progress could loop
        // forever.
        if (count <= 0)
            return false;
        total += static_cast<int32_t>(count);
    }
    return true;
}

bool ZipFile::Seek(int64_t offset)
{
    return lseek(Descriptor(m_handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

int64_t ZipFile::Size()
{
    struct stat info { };
    // OpenRead can return an open folder, so folders are turned away here with -1.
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
    // The -1 test keeps the initial state from answering for stamp 0, and makes a stamp whose
    // conversion failed be tried again.
    if (dosTime == s_lastStamp && s_lastSeconds != -1)
        return s_lastSeconds;
    std::tm local{};
    // The fields are unpacked from the top bit down. 0x586F6DAF gives year 44 + 80 = 124 (2024, as
    // tm counts from 1900), month 3 - 1 = 2 (March), day 15, 13:45, and 15 * 2 = 30 seconds,
    // because the stamp counts in steps of two.
    local.tm_year = static_cast<int>((dosTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dosTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    // Lets mktime decide whether daylight saving time applied on that date; the stamp doesn't say.
    local.tm_isdst = -1;
    s_lastStamp = dosTime;
    s_lastSeconds = std::mktime(&local);
    return s_lastSeconds;
}

} // namespace

bool ZipFile::SetDosTime(uint32_t dosTime)
{
    const std::time_t seconds = LocalSeconds(dosTime);
    // -1 can only mean failure here, since stamps begin in 1980, after the epoch.
    if (seconds == static_cast<std::time_t>(-1))
        return false;
    // The first element is the access time, the second the last-write time; both get the stamp.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return futimens(Descriptor(m_handle), times) == 0;
}

bool ZipFile::SetAttributes(int32_t attributes)
{
    constexpr int32_t kReadOnly = 0x01;
    struct stat info { };
    if (fstat(Descriptor(m_handle), &info) != 0)
        return false;
    // Read-only takes write permission from everyone, so 0644 becomes 0444. Without it only the
    // owner's write bit is added: 0444 becomes 0644, and 0644 stays as it is and needs no fchmod.
    const mode_t mode
        = (attributes & kReadOnly) ? info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : info.st_mode | S_IWUSR;
    return mode == info.st_mode || fchmod(Descriptor(m_handle), mode & 07777) == 0;
}

void ZipFile::Close()
{
    if (m_handle != kNoHandle)
        close(Descriptor(m_handle));
    // Marking the handle as gone makes a second Close harmless, such as the destructor's after
    // Discard.
    m_handle = kNoHandle;
}

namespace {

// One open descriptor; closed when the object goes.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~OpenDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenDescriptor(OpenDescriptor&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    OpenDescriptor& operator=(OpenDescriptor&& other) noexcept
    {
        // The descriptor held before moves into other and is closed when that object goes.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;

    int Get() const { return m_fd; }

private:
    int m_fd;
};

// O_NOFOLLOW guards only the last name of a path, which is why FolderOf opens one name at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

struct ZipTarget::State {
    OpenDescriptor folder;
    std::string path; // as the system takes it

    // The folder that holds the last name of part (a part ending in '\' has
    // an empty one), reached from the target one folder at a time without
    // following a link; the missing ones are made when make is set.
    OpenDescriptor FolderOf(const std::string& part, bool make, std::string& name) const
    {
        // A duplicate, because the walk closes each folder it leaves and the target's own
        // descriptor must stay open.
        OpenDescriptor at(dup(folder.Get()));
        size_t begin = 0;
        // For "a\b\c.txt" the steps are "a" and "b", and name becomes "c.txt". A part without '\'
        // stays in the target itself.
        for (size_t end = part.find('\\'); at.Get() >= 0 && end != std::string::npos; end = part.find('\\', begin)) {
            const std::string step = part.substr(begin, end - begin);
            begin = end + 1;
            OpenDescriptor next(openat(at.Get(), step.c_str(), kFolderFlags));
            // EEXIST means someone else made the name in the meantime. The second open still
            // refuses it if it is a link or not a folder.
            if (next.Get() < 0 && errno == ENOENT && make
                && (mkdirat(at.Get(), step.c_str(), 0777) == 0 || errno == EEXIST))
                next = OpenDescriptor(openat(at.Get(), step.c_str(), kFolderFlags));
            // The swap leaves the parent in next, which closes it at the end of this round. If the
            // open failed, at becomes -1, which ends the loop and tells the caller.
            at = std::move(next);
        }
        name = part.substr(begin);
        return at;
    }
};

ZipTarget::ZipTarget(const char* path)
    : m_state(std::make_unique<State>())
{
    for (const char* p = path; *p; ++p)
        m_path += Separated(*p);
    // The closing separator makes Below compare whole names: a target "out" doesn't match
    // "outer\x".
    if (m_path.empty() || m_path.back() != '\\')
        m_path += '\\';
    std::string native = NativePath(path);
    // With a trailing '/' the name split off below would be empty. A lone "/" is kept.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    // The folder itself is opened from its parent without following a link.
    const size_t slash = native.rfind('/');
    // "/tmp/out" splits into "/tmp" and "out", "/out" into "/" and "out", and plain "out" is
    // looked up in ".". For "/" the name is empty and the parent is itself the target.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // Links in the parent's path are followed; only the target's own name must not be one.
    const OpenDescriptor above(open(parent.c_str(), kFolderFlags & ~O_NOFOLLOW));
    if (above.Get() >= 0)
        m_state->folder
            = OpenDescriptor(name.empty() ? dup(above.Get()) : openat(above.Get(), name.c_str(), kFolderFlags));
    m_state->path = native;
}

// Defined here because unique_ptr needs the complete State to delete it.
ZipTarget::~ZipTarget() = default;

bool ZipTarget::IsOpen() const
{
    return m_state->folder.Get() >= 0;
}

bool ZipTarget::IsInPlace() const
{
    struct stat held { };
    struct stat found { };
    // Device and inode together identify the folder, so another one put at the same path is
    // noticed.
    return IsOpen() && fstat(m_state->folder.Get(), &held) == 0
        && fstatat(AT_FDCWD, m_state->path.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(found.st_mode)
        && found.st_dev == held.st_dev && found.st_ino == held.st_ino;
}

// Text after the last '\' is ignored, so a file's full path can be passed to make the folders it
// needs.
bool ZipTarget::MakeFolders(const char* path) const
{
    std::string part;
    std::string name;
    return IsOpen() && Below(path, part) && m_state->FolderOf(part, true, name).Get() >= 0;
}

ZipFile ZipTarget::NewFile(const char* path) const
{
    std::string part;
    std::string name;
    if (!IsOpen() || !Below(path, part))
        return {};
    const OpenDescriptor folder = m_state->FolderOf(part, false, name);
    if (folder.Get() < 0 || name.empty())
        return {};
    constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(folder.Get(), name.c_str(), kNewFile, 0666);
    struct stat old { };
    // O_EXCL reports any existing name, links included. Only a regular file is unlinked, which
    // needs write permission on the folder and not on the file, so read-only files are replaced
    // too. The second try is exclusive again and fails if the name has come back.
    if (fd < 0 && errno == EEXIST && fstatat(folder.Get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(old.st_mode) && unlinkat(folder.Get(), name.c_str(), 0) == 0)
        fd = openat(folder.Get(), name.c_str(), kNewFile, 0666);
    return fd < 0 ? ZipFile() : ZipFile(fd);
}

// The file is closed even when the path is refused. The name is then looked up afresh from the
// target, without following links on the way.
void ZipTarget::Discard(ZipFile& file, const char* path) const
{
    file.Close();
    std::string part;
    std::string name;
    if (!IsOpen() || !Below(path, part))
        return;
    const OpenDescriptor folder = m_state->FolderOf(part, false, name);
    if (folder.Get() >= 0 && !name.empty())
        unlinkat(folder.Get(), name.c_str(), 0);
}

bool ZipTarget::SetFolderAttributes(const char*, int32_t) const
{
    // A folder keeps its permissions: without write permission nothing could be extracted into it.
    return false;
}

namespace ZipSystem {

// stat follows links, so a link counts as what it points to, and a dangling one as missing.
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

// Makes only the last folder of the path, and is false when the name already exists.
bool MakeDirectory(const char* path)
{
    return mkdir(NativePath(path).c_str(), 0777) == 0;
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
    // Made at the first call and shared by all later ones; callers don't own it.
    static PosixUi ui;
    return ui;
}

} // namespace ZipSystem
