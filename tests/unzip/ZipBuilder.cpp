/*
 * Assembles ZIP archives byte by byte from ZipItem descriptions, taking header fields as given so
 * that they may disagree with the data. BuildZip writes the local records first and notes where
 * each starts, then the central directory that points back to them, then the end record. The
 * header functions share the same helpers for data, checksum and size, so an item's overrides show
 * up alike in both headers. BitWriter is separate: it packs bit codes into bytes for compressed
 * streams, and Finish must come last to flush the partial byte.
 */
#include "ZipBuilder.h"

#include "Crc32.h"

namespace {

// Little-endian, whatever the host's byte order; bits above the low 16 are dropped.
void Put16(Bytes& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

uint32_t Crc32Of(const Bytes& data)
{
    // The running CRC starts as all ones and is complemented at the end, so empty data gives 0.
    return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

namespace {

const Bytes& PackedData(const ZipItem& item)
{
    // With any other method an empty packed stays empty, giving an entry with no data.
    return item.method == 0 && item.packed.empty() ? item.content : item.packed;
}

uint32_t HeaderCrc(const ZipItem& item)
{
    // The sum is cut to 32 bits, so a delta may be negative or wrap around.
    return static_cast<uint32_t>(Crc32Of(item.content) + item.crcDelta);
}

uint32_t UnpackedSize(const ZipItem& item)
{
    return static_cast<uint32_t>(item.declaredUnpacked >= 0 ? item.declaredUnpacked : int64_t(item.content.size()));
}

} // namespace

Bytes LocalHeader(const ZipItem& item)
{
    const bool descriptor = (item.flags & 8) != 0;
    Bytes header;
    Put32(header, item.brokenSignature ? 0x04034B58 : 0x04034B50);
    Put16(header, 20);
    Put16(header, item.flags);
    Put16(header, item.method);
    Put32(header, item.dosTime);
    // With flag bit 3 set, these three fields are zero here and LocalRecords appends the real
    // values after the data.
    Put32(header, descriptor ? 0 : HeaderCrc(item));
    Put32(header, descriptor ? 0 : static_cast<uint32_t>(PackedData(item).size()));
    Put32(header, descriptor ? 0 : UnpackedSize(item));
    Put16(header, static_cast<uint32_t>(item.name.size()));
    Put16(header, 0);
    return header + item.name;
}

Bytes CentralHeader(const ZipItem& item, uint32_t localHeaderOffset)
{
    Bytes header;
    Put32(header, 0x02014B50);
    // The host system fills the high byte: 3 with version 20 gives 0x0314.
    Put16(header, static_cast<uint32_t>(item.hostSystem) << 8 | 20);
    Put16(header, 20);
    Put16(header, item.flags);
    Put16(header, item.method);
    Put32(header, item.dosTime);
    Put32(header, HeaderCrc(item));
    Put32(header, static_cast<uint32_t>(PackedData(item).size()));
    Put32(header, UnpackedSize(item));
    Put16(header, static_cast<uint32_t>(item.name.size()));
    Put16(header, 0);
    Put16(header, 0);
    Put16(header, 0);
    Put16(header, 0);
    Put32(header, item.attributes);
    Put32(header, localHeaderOffset);
    return header + item.name;
}

Bytes EndRecord(uint32_t entries, uint32_t directorySize, uint32_t directoryOffset, const Bytes& comment)
{
    Bytes record;
    Put32(record, 0x06054B50);
    Put16(record, 0);
    Put16(record, 0);
    Put16(record, entries);
    Put16(record, entries);
    Put32(record, directorySize);
    Put32(record, directoryOffset);
    Put16(record, static_cast<uint32_t>(comment.size()));
    return record + comment;
}

namespace {

// The local header, the data and the data descriptor of an item.
Bytes LocalRecords(const ZipItem& item)
{
    Bytes records = LocalHeader(item) + PackedData(item);
    if (item.flags & 8) {
        if (item.descriptorSignature)
            Put32(records, 0x08074B50);
        Put32(records, HeaderCrc(item));
        Put32(records, static_cast<uint32_t>(PackedData(item).size()));
        Put32(records, UnpackedSize(item));
    }
    return records;
}

} // namespace

Bytes BuildZip(const std::vector<ZipItem>& items, const Bytes& comment)
{
    // Items with a broken local header come after the others, so that the
    // file still begins with a local header whatever the directory's order.
    Bytes archive;
    std::vector<uint32_t> offsets(items.size());
    for (const bool broken : {false, true})
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].brokenSignature == broken) {
                // Taken before the append, and stored under the item's own index because the
                // writing order can differ from the directory's.
                offsets[i] = static_cast<uint32_t>(archive.size());
                archive += LocalRecords(items[i]);
            }
    Bytes directory;
    for (size_t i = 0; i < items.size(); ++i)
        directory += CentralHeader(items[i], offsets[i]);
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    return archive + directory
        + EndRecord(
            static_cast<uint32_t>(items.size()), static_cast<uint32_t>(directory.size()), directoryOffset, comment);
}

void BitWriter::Put(uint32_t value, int bits)
{
    // Fewer than 8 bits are pending on entry, so up to 25 new ones fit the 32-bit buffer. Put(1,
    // 1) then Put(2, 2) leaves 1 | 2 << 1 = 5.
    m_buffer |= (value & ((1u << bits) - 1)) << m_count;
    m_count += bits;
    while (m_count >= 8) {
        m_bytes += static_cast<char>(m_buffer & 0xFF);
        m_buffer >>= 8;
        m_count -= 8;
    }
}

void BitWriter::PutCodeMsbFirst(uint32_t code, int bits)
{
    // Single-bit puts reverse the code: 6 in 3 bits (110) goes out as 1, 1, 0 and lands in the
    // buffer as 3.
    for (int bit = bits - 1; bit >= 0; --bit)
        Put((code >> bit) & 1, 1);
}

Bytes BitWriter::Finish()
{
    // The unused high bits of the last byte are zero.
    if (m_count > 0)
        m_bytes += static_cast<char>(m_buffer & 0xFF);
    m_count = 0;
    m_buffer = 0;
    return m_bytes;
}
