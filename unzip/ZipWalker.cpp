// The archive walker. Format notes (PKWARE APPNOTE; all numbers little-endian):
//   end of central directory  50 4B 05 06, 22 bytes + comment; +16: offset of the central directory
//   central directory header  50 4B 01 02, 46 bytes + name + extra + comment
//   local file header         50 4B 03 04, 30 bytes + name + extra, then the entry's data
//   data descriptor           [50 4B 07 08] CRC-32, compressed size, uncompressed size
// Only the fields named below are read; disk numbers, entry counts and
// directory size are not, so the directory is walked until its records stop.
#include "ZipWalker.h"

#include "DecoderState.h"
#include "ZipUnit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr int32_t kLocalHeaderSize = 30;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int32_t kEndRecordSize = 22;
constexpr int32_t kEndSearchWindow = 4096;
// A busy flag older than this (no message dispatched since) is left over from an aborted extraction.
constexpr int64_t kStaleBusyMs = 30000;

// Bounds-checked little-endian reads from a fixed-layout record: a field
// beyond the record reads as 0 (callers check the record's length first).
class LeRecord {
public:
    LeRecord(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    uint32_t U8(size_t at) const { return at < m_size ? m_data[at] : 0; }
    uint32_t U16(size_t at) const { return U8(at) | U8(at + 1) << 8; }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Finds the end record, searching backwards in windows that overlap by its
// fixed size; the occurrence nearest the end of the file wins. Returns its
// offset and the directory offset it holds, or -1.
int64_t FindEndRecord(ZipFile& file, int64_t fileSize, uint32_t& directoryOffset)
{
    uint8_t window[kEndSearchWindow];
    const auto length = static_cast<int32_t>(std::min<int64_t>(kEndSearchWindow, fileSize));
    int64_t start = fileSize - length;
    for (;;) {
        if (!file.Seek(start) || file.Read(window, length) != length)
            return -1;
        for (int32_t pos = length - kEndRecordSize; pos >= 0; --pos) {
            const LeRecord record(window + pos, static_cast<size_t>(length - pos));
            if (record.U32(0) == kEndRecordSignature) {
                directoryOffset = record.U32(16);
                return start + pos;
            }
        }
        if (start == 0)
            return -1;
        start = std::max<int64_t>(0, start - (length - kEndRecordSize));
    }
}

// Reads the central directory header at DirPos into the record's fields.
int32_t ReadEntry(TZipEntry& entry)
{
    const int32_t remaining = entry.DirSize - entry.DirPos;
    const LeRecord header(entry.DirBuffer.get() + entry.DirPos, static_cast<size_t>(remaining));
    if (remaining >= 4 && header.U32(0) == kEndRecordSignature)
        return ZipNoMoreEntries;
    if (remaining < kCentralHeaderSize || header.U32(0) != kCentralHeaderSignature)
        return ZipNoMoreEntries;
    const uint32_t nameLength = header.U16(28);
    const int64_t recordLength = kCentralHeaderSize + nameLength + header.U16(30) + header.U16(32);
    if (remaining < recordLength)
        return ZipNoMoreEntries;

    const bool madeOnMsDos = header.U8(5) == 0;
    entry.Method = static_cast<uint16_t>(header.U16(10));
    entry.DosTime = header.U32(12);
    entry.PackedSize = header.U32(20);
    entry.UnpackedSize = header.U32(24);
    entry.Attributes = static_cast<uint8_t>(madeOnMsDos ? header.U8(38) : 0);
    entry.LocalHeaderOffset = header.U32(42);
    const size_t kept = std::min<size_t>(nameLength, kZipPathSize - 1);
    std::memcpy(entry.Name, entry.DirBuffer.get() + entry.DirPos + kCentralHeaderSize, kept);
    entry.Name[kept] = '\0';
    SlashesToBackslashes(entry.Name);
    entry.DirPos += static_cast<int32_t>(recordLength);
    return ZipOk;
}

struct LocalHeader {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosTime = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    int64_t dataOffset = 0;
};

int32_t ReadLocalHeader(ZipFile& archive, uint32_t offset, LocalHeader& header)
{
    uint8_t bytes[kLocalHeaderSize];
    if (!archive.Seek(offset))
        return ZipReadError;
    if (archive.Read(bytes, kLocalHeaderSize) != kLocalHeaderSize)
        return ZipBadData;
    const LeRecord record(bytes, sizeof bytes);
    if (record.U32(0) != kLocalHeaderSignature)
        return ZipBadData;
    header.flags = static_cast<uint16_t>(record.U16(6));
    header.method = static_cast<uint16_t>(record.U16(8));
    header.dosTime = record.U32(10);
    header.crc = record.U32(14);
    header.packedSize = record.U32(18);
    header.unpackedSize = record.U32(22);
    header.dataOffset = int64_t{offset} + kLocalHeaderSize + record.U16(26) + record.U16(28);
    return ZipOk;
}

bool IsSupportedMethod(uint16_t method)
{
    return method == 0 || method == 1 || method == 6 || method == 8;
}

int32_t Decode(uint16_t method, DecoderState& state)
{
    switch (method) {
    case 0:
        return CopyStored(state);
    case 1:
        return Unshrink(state);
    case 6:
        return Explode(state);
    default:
        return Inflate(state);
    }
}

bool IsDirectoryPath(const char* path)
{
    const size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '\\';
}

// Creates the missing folders on the way to the last '\' of path; the part
// after it is a file name. Works on the growing path itself (relative paths
// start at the current directory), and stops at the first folder that can be
// neither found nor created.
void CreateDirectories(const char* path)
{
    const std::string full(path);
    const size_t driveEnd = full.size() >= 2 && full[1] == ':' ? 2 : 0;
    for (size_t end = full.find('\\'); end != std::string::npos; end = full.find('\\', end + 1)) {
        if (end <= driveEnd)
            continue;
        const std::string folder = full.substr(0, end);
        if (!ZipSystem::DirectoryExists(folder.c_str()) && !ZipSystem::MakeDirectory(folder.c_str()))
            return;
    }
}

// The four bytes after the decoded data, taken through the bit reader from
// the next byte boundary on.
uint32_t TakeAlignedWord(DecoderState& state)
{
    state.NeedBits(16);
    const uint32_t low = state.bitBuffer & 0xFFFF;
    state.DropBits(16);
    state.NeedBits(16);
    const uint32_t high = state.bitBuffer & 0xFFFF;
    state.DropBits(16);
    return low | high << 16;
}

uint32_t ReadDescriptorCrc(DecoderState& state)
{
    state.DropBits(state.bitCount & 7);
    const uint32_t first = TakeAlignedWord(state);
    return first == kDescriptorSignature ? TakeAlignedWord(state) : first;
}

bool IsBusy(const ZipUnit& unit)
{
    if (!unit.busy)
        return false;
    if (unit.liveEntries > 0 || unit.decoder.lastDispatch == 0)
        return true;
    const int64_t age = int64_t{unit.ui->TickCount()} - int64_t{unit.decoder.lastDispatch};
    return (age < 0 ? -age : age) <= kStaleBusyMs;
}

// Holds the unit busy for one ExtractEntry call. A normal return clears the
// flag; an exception passing through leaves it set, to be taken as stale later.
class BusyScope {
public:
    explicit BusyScope(ZipUnit& unit)
        : m_unit(unit)
        , m_exceptions(std::uncaught_exceptions())
    {
        m_unit.busy = true;
        ++m_unit.liveEntries;
    }
    ~BusyScope()
    {
        --m_unit.liveEntries;
        if (std::uncaught_exceptions() == m_exceptions)
            m_unit.busy = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    ZipUnit& m_unit;
    int m_exceptions;
};

class FileInput : public ZipInput {
public:
    explicit FileInput(ZipFile& file)
        : m_file(file)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override { return m_file.Read(buffer, length); }

private:
    ZipFile& m_file;
};

class FileOutput : public ZipOutput {
public:
    explicit FileOutput(ZipFile& file)
        : m_file(file)
    { }
    bool Write(const uint8_t* data, int32_t length) override { return m_file.Write(data, length); }

private:
    ZipFile& m_file;
};

// Fresh decoder state for one entry; only the time of the last dispatch carries over.
DecoderState& PrepareDecoder(ZipUnit& unit, ZipInput& input, ZipOutput& output, int32_t abortKey)
{
    DecoderState& state = unit.decoder;
    const uint32_t lastDispatch = state.lastDispatch;
    state = DecoderState{};
    state.lastDispatch = lastDispatch;
    state.input = &input;
    state.output = &output;
    state.ui = unit.ui;
    state.window = unit.window;
    state.abortKey = abortKey;
    state.report = unit.currentReport;
    state.reportRecord = &unit.report;
    return state;
}

ZipFile CreateOutput(const char* path)
{
    ZipFile output = ZipFile::Create(path);
    if (output.IsOpen())
        return output;
    CreateDirectories(path);
    return ZipFile::Create(path);
}

// Decodes the entry from the archive, positioned at its data, into output and
// checks the CRC-32.
int32_t DecodeEntry(ZipUnit& unit, ZipFile& archive, ZipFile& output, const LocalHeader& header,
    const TZipEntry* centralEntry, int32_t abortKey)
{
    FileInput input(archive);
    FileOutput sink(output);
    DecoderState& state = PrepareDecoder(unit, input, sink, abortKey);
    state.inputSize = header.packedSize;
    state.outputSize = header.unpackedSize;
    state.flags = header.flags;
    const bool descriptor = (header.flags & kFlagDescriptor) != 0;
    if (descriptor) {
        // Sizes and CRC-32 follow the data. Stored data has no end of its own,
        // so only the central directory's compressed size can delimit it.
        const bool delimited = header.method == 0 && centralEntry;
        state.inputSize = delimited ? centralEntry->PackedSize : kSizeUnknown;
        state.outputSize = state.inputSize;
    }
    state.PumpMessages();
    int32_t result = Decode(header.method, state);
    if (state.outputOverrun)
        result = ZipBadData;
    if (result != ZipOk)
        return result;
    const uint32_t expectedCrc = descriptor ? ReadDescriptorCrc(state) : header.crc;
    return ~state.crc == expectedCrc ? ZipOk : ZipCrcError;
}

} // namespace

bool IsArchiveFile(const char* path)
{
    if (!std::strchr(path, '.') || std::strstr(path, ".exe"))
        return false;
    std::string copy(path);
    std::replace(copy.begin(), copy.end(), '/', '\\');
    if (!copy.empty() && copy.back() == '\\')
        copy.pop_back();
    if (ZipSystem::DirectoryExists(copy.c_str()))
        return false;
    ZipFile file = ZipFile::OpenRead(copy.c_str());
    uint8_t signature[4];
    return file.IsOpen() && file.Read(signature, 4) == 4
        && LeRecord(signature, sizeof signature).U32(0) == kLocalHeaderSignature;
}

int32_t FirstEntry(const char* archivePath, TZipEntry& entry)
{
    CloseEntries(entry);
    entry.ArchiveFile = ZipFile::OpenRead(archivePath);
    if (!entry.ArchiveFile.IsOpen())
        return ZipFileError;
    const int64_t fileSize = entry.ArchiveFile.Size();
    uint32_t directoryOffset = 0;
    const int64_t endRecord = fileSize > 0 ? FindEndRecord(entry.ArchiveFile, fileSize, directoryOffset) : -1;
    int32_t result = ZipOk;
    if (endRecord < 0)
        result = ZipFileError;
    else if (endRecord < kCentralHeaderSize)
        result = ZipNoDirectory;
    else if (directoryOffset >= endRecord || endRecord - directoryOffset + 4 > INT32_MAX)
        result = ZipFileError;
    if (result != ZipOk) {
        entry.ArchiveFile.Close();
        return result;
    }

    // The directory up to and including the end record's signature, in one read.
    const auto size = static_cast<int32_t>(endRecord - directoryOffset + 4);
    entry.DirBuffer.reset(new uint8_t[static_cast<size_t>(size)]);
    entry.DirSize = size;
    entry.DirPos = 0;
    if (!entry.ArchiveFile.Seek(directoryOffset) || entry.ArchiveFile.Read(entry.DirBuffer.get(), size) != size)
        result = ZipFileError;
    else
        result = ReadEntry(entry);
    if (result != ZipOk)
        CloseEntries(entry);
    return result;
}

int32_t NextEntry(TZipEntry& entry)
{
    if (!entry.DirBuffer)
        return ZipNoMoreEntries;
    const int32_t result = ReadEntry(entry);
    if (result != ZipOk)
        CloseEntries(entry);
    return result;
}

void CloseEntries(TZipEntry& entry)
{
    entry.ArchiveFile.Close();
    entry.DirBuffer.reset();
    entry.DirSize = 0;
    entry.DirPos = 0;
}

int32_t ExtractEntry(const char* archivePath, const char* outputPath, uint32_t localHeaderOffset, int32_t abortKey,
    const TZipEntry* centralEntry)
{
    ZipUnit& unit = TheZipUnit();
    if (IsBusy(unit))
        return ZipBusy;
    const BusyScope busy(unit);
    std::memset(unit.window, 0, sizeof unit.window);

    ZipFile archive = ZipFile::OpenRead(archivePath);
    if (!archive.IsOpen())
        return ZipOpenFailed;
    LocalHeader header;
    if (const int32_t result = ReadLocalHeader(archive, localHeaderOffset, header); result != ZipOk)
        return result;
    if (!IsSupportedMethod(header.method))
        return ZipUnsupported;
    if (header.flags & kFlagEncrypted)
        return ZipEncrypted;
    if (std::strlen(outputPath) > kMaxOutputPath)
        return ZipWriteError;
    if (!archive.Seek(header.dataOffset))
        return ZipReadError;

    if (IsDirectoryPath(outputPath)) {
        CreateDirectories(outputPath);
        return ZipOk;
    }
    ZipFile output = CreateOutput(outputPath);
    if (!output.IsOpen())
        return ZipWriteError;
    const int32_t result = DecodeEntry(unit, archive, output, header, centralEntry, abortKey);
    archive.Close();
    if (result != ZipOk) {
        output.Close();
        ZipSystem::RemoveFile(outputPath);
        return result;
    }
    // Set on the still open handle: nothing is written after it, and a second open would cost as much as the write.
    output.SetDosTime(header.dosTime);
    output.Close();
    unit.decoder.lastPercent = 100;
    return ZipOk;
}
