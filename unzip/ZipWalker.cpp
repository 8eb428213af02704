// The archive walker. Format notes (PKWARE APPNOTE; all numbers little-endian):
//   end of central directory  50 4B 05 06, 22 bytes + comment; +12: size and +16: offset of the
//                             central directory, +20: comment length
//   central directory header  50 4B 01 02, 46 bytes + name + extra + comment; +8: flags (bit 11:
//                             the name is UTF-8)
//   local file header         50 4B 03 04, 30 bytes + name + extra, then the entry's data
//   data descriptor           [50 4B 07 08] CRC-32, compressed size, uncompressed size (8 bytes each
//                             when the local header has a ZIP64 field; only the CRC-32 is read)
//   ZIP64 end of central dir  50 4B 06 06, 56 bytes + extensible data; +4: size of the rest (8 bytes),
//                             +40: size and +48: offset of the central directory (8 bytes each)
//   ZIP64 end locator         50 4B 06 07, 20 bytes just before the end record; +8: offset of the
//                             ZIP64 end record (8 bytes)
//   ZIP64 extra field         ID 0x0001 in a header's extra field: the uncompressed size, the
//                             compressed size and the local header offset (8 bytes each), each
//                             only where the header's 32-bit field holds FFFFFFFF (a local
//                             header's holds both sizes)
// Only the fields named below are read; disk numbers and entry counts are
// not, so the directory is walked until its records stop.
#include "ZipWalker.h"

#include "DecoderState.h"
#include "ZipUnit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kZip64FieldId = 0x0001;
// A 32-bit size or offset whose value is in the ZIP64 extra field.
constexpr uint32_t kZip64Sentinel = 0xFFFFFFFF;
// General-purpose flag bit 11 of a central directory header: the name is UTF-8.
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr int32_t kLocalHeaderSize = 30;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int32_t kEndRecordSize = 22;
constexpr int32_t kZip64EndSize = 56;
constexpr int32_t kZip64LocatorSize = 20;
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
    uint64_t U64(size_t at) const { return U32(at) | uint64_t{U32(at + 4)} << 32; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// An end record that fits the file: its comment reaches exactly to the end
// of the file, or the directory it names ends exactly where it begins. The
// bytes 50 4B 05 06 inside a comment seldom do either.
bool FitsTheFile(const LeRecord& record, int64_t offset, int64_t fileSize)
{
    const int64_t commentEnd = offset + kEndRecordSize + record.U16(20);
    const int64_t directoryEnd = int64_t{record.U32(16)} + record.U32(12);
    return commentEnd == fileSize || directoryEnd == offset;
}

// Finds the end record, searching backwards in windows that overlap by its
// fixed size, down to offset 0 or, for a mere look (searchDeep false), only
// as far back as a comment reaches. The occurrence nearest the end of the
// file that fits the file wins; when none does, the one nearest the end, as
// in an archive with bytes after its end record. Returns its offset, or -1.
int64_t FindEndRecord(ZipFile& file, int64_t fileSize, bool searchDeep)
{
    // A fitting comment is at most 65535 bytes long, so once some record was
    // found, a fitting one is looked for no further back than that.
    const int64_t fittingFloor = fileSize - kEndRecordSize - 0xFFFF;
    uint8_t window[kEndSearchWindow];
    const auto length = static_cast<int32_t>(std::min<int64_t>(kEndSearchWindow, fileSize));
    int64_t nearest = -1;
    for (int64_t start = fileSize - length;; start = std::max<int64_t>(0, start - (length - kEndRecordSize))) {
        if (!file.Seek(start) || file.Read(window, length) != length)
            return -1;
        for (int32_t pos = length - kEndRecordSize; pos >= 0; --pos) {
            const LeRecord record(window + pos, static_cast<size_t>(length - pos));
            if (record.U32(0) != kEndRecordSignature)
                continue;
            if (FitsTheFile(record, start + pos, fileSize))
                return start + pos;
            if (nearest < 0)
                nearest = start + pos;
        }
        if (start == 0 || ((nearest >= 0 || !searchDeep) && start <= fittingFloor))
            break;
    }
    return nearest;
}

bool ReadAt(ZipFile& file, int64_t offset, uint8_t* buffer, int32_t length)
{
    return offset >= 0 && file.Seek(offset) && file.Read(buffer, length) == length;
}

bool HasSignatureAt(ZipFile& file, int64_t offset, uint32_t signature)
{
    uint8_t bytes[4];
    return ReadAt(file, offset, bytes, sizeof bytes) && LeRecord(bytes, sizeof bytes).U32(0) == signature;
}

// The largest 64-bit size or offset taken as it is: 2 EiB, more than any
// file holds, small enough that offsets and sizes added up never overflow.
constexpr uint64_t kLargest64 = uint64_t{1} << 61;

int64_t Bounded(uint64_t value)
{
    return static_cast<int64_t>(std::min(value, kLargest64));
}

// The ZIP64 end record that the locator at the given offset points at, read
// into record; -1 when there is no locator or no valid record. The locator
// counts from the archive's start, so with bytes before the archive the
// record is looked for also just before the locator, where it lies when it
// has no extensible data. Needs locator >= kZip64EndSize.
int64_t FindZip64End(ZipFile& file, int64_t locator, uint8_t (&record)[kZip64EndSize])
{
    uint8_t bytes[kZip64LocatorSize];
    if (!ReadAt(file, locator, bytes, sizeof bytes) || LeRecord(bytes, sizeof bytes).U32(0) != kZip64LocatorSignature)
        return -1;
    const int64_t latest = locator - kZip64EndSize;
    for (const int64_t at : {Bounded(LeRecord(bytes, sizeof bytes).U64(8)), latest}) {
        if (at > latest || !ReadAt(file, at, record, kZip64EndSize))
            continue;
        const LeRecord fields(record, sizeof record);
        const uint64_t rest = fields.U64(4); // the record's size after this field
        if (fields.U32(0) == kZip64EndSignature && rest >= kZip64EndSize - 12 && rest <= uint64_t(locator - at - 12))
            return at;
    }
    return -1;
}

// Where the central directory lies in the file.
struct DirectoryPlace {
    int64_t start = 0; // its first header
    int64_t end = 0; // the record after it: the ZIP64 end record or the end record
    int64_t shift = 0; // what every offset the archive records is off by
};

// Finds the directory from the end record, or from the ZIP64 end record
// where a locator before the end record leads to a valid one (its fields
// then win, sentinels or not). The directory offset the records hold counts
// from the archive's start; where no directory header lies there but one
// lies the directory's size before the record after it, bytes before the
// archive (a self-extractor's stub, a file it was appended to, a spanning
// marker) shifted it, and every offset the archive records is shifted alike.
int32_t LocateDirectory(ZipFile& file, int64_t fileSize, bool searchDeep, DirectoryPlace& place)
{
    const int64_t endRecord = fileSize > 0 ? FindEndRecord(file, fileSize, searchDeep) : -1;
    uint8_t bytes[kEndRecordSize];
    if (endRecord < 0 || !ReadAt(file, endRecord, bytes, sizeof bytes))
        return ZipFileError;
    const LeRecord end(bytes, sizeof bytes);
    int64_t size = end.U32(12);
    int64_t offset = end.U32(16);
    place.end = endRecord;
    uint8_t zip64[kZip64EndSize];
    const int64_t locator = endRecord - kZip64LocatorSize;
    if (const int64_t zip64End = locator >= kZip64EndSize ? FindZip64End(file, locator, zip64) : -1; zip64End >= 0) {
        const LeRecord fields(zip64, sizeof zip64);
        size = Bounded(fields.U64(40));
        offset = Bounded(fields.U64(48));
        place.end = zip64End;
    }
    if (place.end < kCentralHeaderSize)
        return ZipNoDirectory;
    place.shift = 0;
    if (!HasSignatureAt(file, offset, kCentralHeaderSignature) && size <= place.end
        && HasSignatureAt(file, place.end - size, kCentralHeaderSignature))
        place.shift = place.end - size - offset;
    place.start = offset + place.shift;
    if (place.start >= place.end || place.end - place.start + 4 > INT32_MAX)
        return ZipFileError;
    return ZipOk;
}

// The well-formed UTF-8 sequences (Unicode, table 3-7): per range of lead
// bytes, the count of bytes that follow and the range of the first of them;
// the others are 80-BF. Overlong forms, surrogates and code points above
// U+10FFFF are left out, so that one name has one meaning on every system.
struct Utf8Lead {
    uint8_t first;
    uint8_t last;
    size_t following;
    uint8_t low;
    uint8_t high;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF},
    {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F},
    {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF},
    {0xF4, 0xF4, 3, 0x80, 0x8F},
};

bool IsValidUtf8(const uint8_t* text, size_t length)
{
    for (size_t i = 0; i < length;) {
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        const auto lead = std::find_if(std::begin(kUtf8Leads), std::end(kUtf8Leads),
            [&](const Utf8Lead& range) { return text[i] >= range.first && text[i] <= range.last; });
        if (lead == std::end(kUtf8Leads) || length - i <= lead->following)
            return false;
        if (text[i + 1] < lead->low || text[i + 1] > lead->high)
            return false;
        for (size_t k = 2; k <= lead->following; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
        i += lead->following + 1;
    }
    return true;
}

// The name as it is created, in UTF-8: as stored when the archive marks it
// as UTF-8, else read in the system code page. False when the stored bytes
// name no file: a NUL inside them, bytes that are not UTF-8 under the flag,
// or bytes the code page cannot read.
bool ExactName(const std::string& stored, bool utf8, std::string& exact)
{
    if (stored.find('\0') != std::string::npos)
        return false;
    if (!utf8)
        return ZipSystem::SystemCodePageToUtf8(stored, exact);
    exact = stored;
    return IsValidUtf8(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
}

// The character at the start of stored[at...] in UTF-8, and its length in
// stored bytes (at most 4, the longest character of UTF-8 and of the code
// pages); 0 when no character begins there.
size_t ReadCharacter(const std::string& stored, size_t at, bool utf8, std::string& character)
{
    for (size_t length = 1; length <= 4 && at + length <= stored.size(); ++length) {
        const std::string bytes = stored.substr(at, length);
        if (!utf8 && ZipSystem::SystemCodePageToUtf8(bytes, character))
            return length;
        if (utf8 && IsValidUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), length)) {
            character = bytes;
            return length;
        }
    }
    return 0;
}

// A stored name that names no file, read as far as it can be: each NUL, and
// each byte that begins no character, becomes '_'. The entry is then created
// under a safe form of it, and its bytes are not lost from sight: a NUL
// cannot hide what follows it.
std::string ReadableName(const std::string& stored, bool utf8)
{
    std::string readable;
    for (size_t at = 0; at < stored.size();) {
        std::string character;
        const size_t length = stored[at] == '\0' ? 0 : ReadCharacter(stored, at, utf8, character);
        readable += length > 0 ? character : std::string("_");
        at += std::max<size_t>(length, 1);
    }
    return readable;
}

// Fills the entry's two names from the stored name (the whole of it is
// checked, not only the part that fits the record) and returns its fault.
// Only a name marked as UTF-8 is shown otherwise than it is stored.
int32_t TakeName(const uint8_t* stored, size_t length, bool utf8, TZipEntry& entry)
{
    const std::string bytes(reinterpret_cast<const char*>(stored), length);
    const bool exact = ExactName(bytes, utf8, entry.Utf8Name);
    if (!exact)
        entry.Utf8Name = ReadableName(bytes, utf8);
    const std::string shown = exact && utf8 ? ZipSystem::Utf8ToSystemCodePageForDisplay(bytes) : bytes;
    const size_t kept = std::min<size_t>(shown.size(), kZipPathSize - 1);
    std::memcpy(entry.Name, shown.data(), kept);
    entry.Name[kept] = '\0';
    SlashesToBackslashes(entry.Name);
    std::replace(entry.Utf8Name.begin(), entry.Utf8Name.end(), '/', '\\');
    return exact ? ZipOk : ZipBadData;
}

// The data of the ZIP64 field in a header's extra field; empty when there is none.
LeRecord Zip64Field(const uint8_t* extra, size_t length)
{
    for (size_t at = 0; at + 4 <= length;) {
        const LeRecord field(extra + at, length - at);
        const size_t size = field.U16(2);
        if (at + 4 + size > length)
            break;
        if (field.U16(0) == kZip64FieldId)
            return LeRecord(extra + at + 4, size);
        at += 4 + size;
    }
    return LeRecord(nullptr, 0);
}

// Replaces each value that holds the 32-bit sentinel, in the order given,
// by the ZIP64 field's next 8 bytes; one the field lacks keeps the sentinel.
void TakeZip64Values(const LeRecord& field, std::initializer_list<int64_t*> values)
{
    size_t at = 0;
    for (int64_t* value : values) {
        if (*value != kZip64Sentinel)
            continue;
        if (at + 8 > field.Size())
            return;
        *value = Bounded(field.U64(at));
        at += 8;
    }
}

// Where a local header that the directory records at offset lies in the
// file: shifted as the directory is, unless no local header lies there but
// one lies at the offset itself (a writer that miscounted only the
// directory's offset). Reads the file only for a shifted archive.
int64_t LocalHeaderPlace(TZipEntry& entry, int64_t offset)
{
    if (entry.OffsetShift == 0)
        return offset;
    const int64_t shifted = offset + entry.OffsetShift;
    if (!HasSignatureAt(entry.ArchiveFile, shifted, kLocalHeaderSignature)
        && HasSignatureAt(entry.ArchiveFile, offset, kLocalHeaderSignature))
        return offset;
    return shifted;
}

// Reads the central directory header at DirPos into the record's fields.
int32_t ReadEntry(TZipEntry& entry)
{
    const int32_t remaining = entry.DirSize - entry.DirPos;
    const uint8_t* const record = entry.DirBuffer.get() + entry.DirPos;
    const LeRecord header(record, static_cast<size_t>(remaining));
    if (remaining >= 4 && header.U32(0) == kEndRecordSignature)
        return ZipNoMoreEntries;
    if (remaining < kCentralHeaderSize || header.U32(0) != kCentralHeaderSignature)
        return ZipNoMoreEntries;
    const uint32_t nameLength = header.U16(28);
    const uint32_t extraLength = header.U16(30);
    const int64_t recordLength = kCentralHeaderSize + nameLength + extraLength + header.U16(32);
    if (remaining < recordLength)
        return ZipNoMoreEntries;

    const bool madeOnMsDos = header.U8(5) == 0;
    const bool utf8Name = (header.U16(8) & kFlagUtf8Name) != 0;
    entry.Method = static_cast<uint16_t>(header.U16(10));
    entry.DosTime = header.U32(12);
    int64_t packedSize = header.U32(20);
    int64_t unpackedSize = header.U32(24);
    int64_t localHeaderOffset = header.U32(42);
    TakeZip64Values(Zip64Field(record + kCentralHeaderSize + nameLength, extraLength),
        {&unpackedSize, &packedSize, &localHeaderOffset});
    entry.PackedSize = packedSize;
    entry.UnpackedSize = unpackedSize;
    entry.Attributes = static_cast<uint8_t>(madeOnMsDos ? header.U8(38) : 0);
    entry.LocalHeaderOffset = LocalHeaderPlace(entry, localHeaderOffset);
    entry.NameFault = TakeName(record + kCentralHeaderSize, nameLength, utf8Name, entry);
    entry.DirPos += static_cast<int32_t>(recordLength);
    return ZipOk;
}

struct LocalHeader {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosTime = 0;
    uint32_t crc = 0;
    int64_t packedSize = 0;
    int64_t unpackedSize = 0;
    int64_t dataOffset = 0;
};

int32_t ReadLocalHeader(ZipFile& archive, int64_t offset, LocalHeader& header)
{
    uint8_t bytes[kLocalHeaderSize];
    if (offset < 0 || offset >= archive.Size())
        return ZipBadData; // a local header outside the file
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
    const uint32_t nameLength = record.U16(26);
    const uint32_t extraLength = record.U16(28);
    header.dataOffset = offset + kLocalHeaderSize + nameLength + extraLength;
    if (header.packedSize != kZip64Sentinel && header.unpackedSize != kZip64Sentinel)
        return ZipOk;
    std::vector<uint8_t> extra(extraLength);
    if (!archive.Seek(offset + kLocalHeaderSize + nameLength)
        || archive.Read(extra.data(), static_cast<int32_t>(extraLength)) != static_cast<int32_t>(extraLength))
        return ZipBadData;
    TakeZip64Values(Zip64Field(extra.data(), extra.size()), {&header.unpackedSize, &header.packedSize});
    return ZipOk;
}

bool IsSupportedMethod(uint16_t method)
{
    return method == 0 || method == 1 || method == 6 || method == 8 || method == 9 || method == 12 || method == 14
        || method == 93 || method == 95;
}

int32_t Decode(uint16_t method, DecoderState& state)
{
    switch (method) {
    case 0:
        return CopyStored(state);
    case 1:
        std::memset(state.window, 0, WindowSize);
        return Unshrink(state);
    case 6:
        std::memset(state.window, 0, WindowSize);
        return Explode(state);
    case 9:
        return Inflate64(state); // zeroes what it reads of the window itself, as Inflate does
    case 12:
        return Bunzip2(state); // reads nothing of the window
    case 14:
        return Unlzma(state);
    case 95:
        return Unxz(state);
    case 93:
        return Unzstd(state); // reads nothing of the window it has not written
    default:
        return Inflate(state); // zeroes what it reads of the window itself
    }
}

// How many UTF-16 units the system calls get for a UTF-8 path: one per
// character, two for a character beyond the basic plane (a 4-byte sequence).
size_t Utf16Length(const char* path)
{
    size_t units = 0;
    for (const auto* byte = reinterpret_cast<const unsigned char*>(path); *byte; ++byte)
        if ((*byte & 0xC0) != 0x80)
            units += *byte >= 0xF0 ? 2 : 1;
    return units;
}

bool IsDirectoryPath(const char* path)
{
    const size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '\\';
}

// Creates the missing folders of the target's own path, which is the
// caller's: the folders below it are made through the target alone. Works on
// the growing path itself (relative paths start at the current directory),
// and stops at the first folder that can be neither found nor created.
void CreateTargetFolders(const char* target)
{
    std::string full(target);
    std::replace(full.begin(), full.end(), '/', '\\');
    if (full.empty() || full.back() != '\\')
        full += '\\';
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

ZipFile CreateOutput(const ZipTarget& target, const char* path)
{
    ZipFile output = target.NewFile(path);
    if (output.IsOpen())
        return output;
    target.MakeFolders(path);
    return target.NewFile(path);
}

// Where the entry's data ends as its headers tell: the local header's
// compressed size, or the central directory's when a data descriptor holds it.
int64_t DeclaredDataEnd(const LocalHeader& header, const TZipEntry* centralEntry)
{
    if (!(header.flags & kFlagDescriptor))
        return header.dataOffset + header.packedSize;
    return header.dataOffset + (centralEntry ? centralEntry->PackedSize : 0);
}

// How many bytes from the entry's data on the decoder used: what it loaded,
// less what still waits in the input buffer and the whole bytes left in the
// bit buffer. A decoder may run past the declared size (a deflate stream ends
// by itself). Once the input ran out the buffer holds stale bytes, so then
// everything loaded counts.
int64_t BytesTaken(const DecoderState& state)
{
    if (state.inputExhausted)
        return state.inputLoaded;
    return state.inputLoaded - (state.inputLast + 1 - state.inputPos) - state.bitCount / 8;
}

// Decodes the entry from the archive, positioned at its data, into output and
// checks the CRC-32. taken gets how far into the archive the decoder read.
int32_t DecodeEntry(ZipUnit& unit, ZipFile& archive, ZipFile& output, const LocalHeader& header,
    const TZipEntry* centralEntry, int32_t abortKey, int64_t& taken)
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
    taken = BytesTaken(state);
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
    if (!file.IsOpen())
        return false;
    // Most archives begin with their first local header: no search then.
    if (HasSignatureAt(file, 0, kLocalHeaderSignature))
        return true;
    // Else an end record within a comment's reach of the file's end that
    // leads to a directory header.
    DirectoryPlace place;
    return LocateDirectory(file, file.Size(), false, place) == ZipOk
        && HasSignatureAt(file, place.start, kCentralHeaderSignature);
}

int32_t FirstEntry(const char* archivePath, TZipEntry& entry)
{
    CloseEntries(entry);
    entry.ArchiveFile = ZipFile::OpenRead(archivePath);
    if (!entry.ArchiveFile.IsOpen())
        return ZipFileError;
    DirectoryPlace place;
    int32_t result = LocateDirectory(entry.ArchiveFile, entry.ArchiveFile.Size(), true, place);
    if (result != ZipOk) {
        entry.ArchiveFile.Close();
        return result;
    }

    // The directory up to and including the next record's signature, in one
    // read. Its size is bounded by the file's: the place lies inside it.
    const auto size = static_cast<int32_t>(place.end - place.start + 4);
    entry.DirBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!entry.DirBuffer) {
        entry.ArchiveFile.Close();
        return ZipNoDirectory;
    }
    entry.DirSize = size;
    entry.DirPos = 0;
    entry.OffsetShift = place.shift;
    if (!ReadAt(entry.ArchiveFile, place.start, entry.DirBuffer.get(), size))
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

bool ArchiveExtents::IsFree(int64_t start, int64_t end) const
{
    // The extents are disjoint, so only the last one that starts at or
    // before start and the first one after it can meet [start, end).
    const auto after = m_extents.upper_bound(start);
    if (after != m_extents.end() && after->first < end)
        return false;
    return after == m_extents.begin() || std::prev(after)->second <= start;
}

void ArchiveExtents::Add(int64_t start, int64_t end)
{
    m_extents.emplace(start, end);
}

ZipTarget OpenTarget(const char* path)
{
    CreateTargetFolders(path);
    return ZipTarget(path);
}

int32_t ExtractEntry(const ZipTarget& target, const char* archivePath, const char* outputPath,
    int64_t localHeaderOffset, int32_t abortKey, const TZipEntry* centralEntry, ArchiveExtents* extents)
{
    ZipUnit& unit = TheZipUnit();
    if (IsBusy(unit))
        return ZipBusy;
    const BusyScope busy(unit);

    ZipFile archive = ZipFile::OpenRead(archivePath);
    if (!archive.IsOpen())
        return ZipOpenFailed;
    LocalHeader header;
    if (const int32_t result = ReadLocalHeader(archive, localHeaderOffset, header); result != ZipOk)
        return result;
    // Headers that point outside the file are refused before anything is made.
    const int64_t archiveSize = archive.Size();
    if (header.dataOffset > archiveSize)
        return ZipBadData;
    if (header.method == 0 && DeclaredDataEnd(header, centralEntry) > archiveSize)
        return ZipReadError; // stored data that would end beyond the file
    if (extents && !extents->IsFree(localHeaderOffset, DeclaredDataEnd(header, centralEntry)))
        return ZipBadData;
    if (!IsSupportedMethod(header.method))
        return ZipUnsupported;
    if (header.flags & kFlagEncrypted)
        return ZipEncrypted;
    if (Utf16Length(outputPath) > kMaxOutputPath)
        return ZipWriteError;
    if (!archive.Seek(header.dataOffset))
        return ZipReadError;

    if (IsDirectoryPath(outputPath)) {
        if (target.MakeFolders(outputPath) && centralEntry)
            target.SetFolderAttributes(outputPath, centralEntry->Attributes);
        if (extents)
            extents->Add(localHeaderOffset, header.dataOffset);
        return ZipOk;
    }
    ZipFile output = CreateOutput(target, outputPath);
    if (!output.IsOpen())
        return ZipWriteError;
    int64_t taken = 0;
    int32_t result = DecodeEntry(unit, archive, output, header, centralEntry, abortKey, taken);
    archive.Close();
    // What the entry was read from; a lying compressed size counts for nothing here.
    const int64_t extentEnd = header.dataOffset + taken;
    if (result == ZipOk && extents && !extents->IsFree(localHeaderOffset, extentEnd))
        result = ZipBadData; // the data ran on into bytes that another entry was read from
    if (result != ZipOk) {
        target.Discard(output, outputPath);
        return result;
    }
    // Set on the still open handle: nothing is written after it, and a second
    // open would cost as much as the write (and could meet another file).
    output.SetDosTime(header.dosTime);
    if (centralEntry)
        output.SetAttributes(centralEntry->Attributes);
    output.Close();
    unit.decoder.lastPercent = 100;
    if (extents)
        extents->Add(localHeaderOffset, extentEnd);
    return ZipOk;
}
