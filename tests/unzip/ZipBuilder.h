#pragma once
// Builds ZIP archives in memory for the tests: the variants no tool makes
// (shrunk and imploded streams, data descriptors, hostile names, lying sizes).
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
    // The local header's signature is wrong; BuildZip puts such an item's
    // records after the others' (the directory keeps the order given).
    bool brokenSignature = false;
};

Bytes BuildZip(const std::vector<ZipItem>& items, const Bytes& comment = {});
// The records BuildZip is made of, for archives laid out by hand.
Bytes LocalHeader(const ZipItem& item); // with the name
Bytes CentralHeader(const ZipItem& item, uint32_t localHeaderOffset); // with the name
Bytes EndRecord(uint32_t entries, uint32_t directorySize, uint32_t directoryOffset, const Bytes& comment = {});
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
