#pragma once
// Builds ZIP archives in memory for the tests: the variants no tool makes
// (shrunk and imploded streams, data descriptors, hostile names, lying sizes,
// ZIP64 records in every combination, bytes before the archive).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::string;

struct ZipItem {
    ZipItem(std::string entryName, Bytes entryContent)
        : name(std::move(entryName))
        , content(std::move(entryContent))
    { }

    std::string name;
    Bytes content; // the uncompressed bytes (CRC-32 and uncompressed size)
    uint16_t method = 0; // 0: packed defaults to content
    Bytes packed; // the entry's data as stored in the archive
    uint16_t flags = 0; // bit 3: local header without sizes/CRC, data descriptor after the data; bit 11: UTF-8 name
    bool descriptorSignature = true;
    uint8_t hostSystem = 0; // 0 MS-DOS, 3 Unix
    uint8_t attributes = 0;
    uint32_t dosTime = 0x5A8E6B2C; // 2025-04-14 13:25:24
    int64_t declaredUnpacked = -1; // overrides the uncompressed size in both headers
    int64_t crcDelta = 0; // added to the CRC-32 in the headers (a wrong checksum)
    int64_t declaredPacked = -1; // overrides the compressed size in both headers (data laid out by hand)
    // The fields of the central header whose values go to a ZIP64 extra field
    // (kZip64Unpacked | kZip64Packed | kZip64Offset), FFFFFFFF standing in
    // the header. Either size there puts both sizes in the local header's
    // ZIP64 field, and 8-byte sizes in its data descriptor.
    uint8_t zip64 = 0;
    // The local header's signature is wrong; BuildZip puts such an item's
    // records after the others' (the directory keeps the order given).
    bool brokenSignature = false;
};

inline constexpr uint8_t kZip64Unpacked = 1;
inline constexpr uint8_t kZip64Packed = 2;
inline constexpr uint8_t kZip64Offset = 4;
inline constexpr uint8_t kZip64All = kZip64Unpacked | kZip64Packed | kZip64Offset;

// How BuildZip lays out the archive around its entries.
struct ZipLayout {
    Bytes prefix; // bytes before the archive (a stub)
    bool offsetsCountPrefix = false; // offsets count from the file's start (zip -A), not the archive's
    bool zip64End = false; // a ZIP64 end record and its locator before the end record
    bool endSentinels = false; // the end record holds FFFF/FFFFFFFF, the values only the ZIP64 record
    Bytes comment;
};

Bytes BuildZip(const std::vector<ZipItem>& items, const Bytes& comment = {});
Bytes BuildZip(const std::vector<ZipItem>& items, const ZipLayout& layout);
// The records BuildZip is made of, for archives laid out by hand.
Bytes LocalHeader(const ZipItem& item); // with the name
Bytes CentralHeader(const ZipItem& item, uint64_t localHeaderOffset); // with the name
Bytes EndRecord(uint32_t entries, uint32_t directorySize, uint32_t directoryOffset, const Bytes& comment = {});
Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset);
Bytes Zip64Locator(uint64_t zip64EndOffset);
void Put16(Bytes& out, uint32_t value);
void Put32(Bytes& out, uint32_t value);
void Put64(Bytes& out, uint64_t value);
uint32_t Crc32Of(const Bytes& data);

// Writes codes least significant bit first, as shrinking and imploding read them.
class BitWriter {
public:
    void Put(uint32_t value, int bits);
    // A Shannon-Fano code is sent most significant bit first.
    void PutCodeMsbFirst(uint32_t code, int bits);
    Bytes Finish();

private:
    Bytes m_bytes;
    uint32_t m_buffer = 0;
    int m_count = 0;
};
