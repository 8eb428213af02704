#include "ZipBuilder.h"

#include "Crc32.h"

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

void Put64(Bytes& out, uint64_t value)
{
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

uint32_t Crc32Of(const Bytes& data)
{
    return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

namespace {

const Bytes& PackedData(const ZipItem& item)
{
    return item.method == 0 && item.packed.empty() ? item.content : item.packed;
}

uint32_t HeaderCrc(const ZipItem& item)
{
    return static_cast<uint32_t>(Crc32Of(item.content) + item.crcDelta);
}

uint64_t UnpackedSize(const ZipItem& item)
{
    return static_cast<uint64_t>(item.declaredUnpacked >= 0 ? item.declaredUnpacked : int64_t(item.content.size()));
}

uint64_t PackedSize(const ZipItem& item)
{
    return item.declaredPacked >= 0 ? static_cast<uint64_t>(item.declaredPacked) : PackedData(item).size();
}

bool LocalZip64(const ZipItem& item)
{
    return (item.zip64 & (kZip64Unpacked | kZip64Packed)) != 0;
}

// A 32-bit field: FFFFFFFF where the value is in the ZIP64 field.
uint32_t Field32(const ZipItem& item, uint8_t field, uint64_t value)
{
    return item.zip64 & field ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

Bytes ExtraField(uint16_t id, const Bytes& data)
{
    Bytes field;
    Put16(field, id);
    Put16(field, static_cast<uint32_t>(data.size()));
    return field + data;
}

} // namespace

Bytes LocalHeader(const ZipItem& item)
{
    const bool descriptor = (item.flags & 8) != 0;
    const bool zip64 = LocalZip64(item);
    Bytes extra;
    if (zip64) {
        Bytes sizes;
        Put64(sizes, descriptor ? 0 : UnpackedSize(item));
        Put64(sizes, descriptor ? 0 : PackedSize(item));
        extra = ExtraField(0x0001, sizes);
    }
    Bytes header;
    Put32(header, item.brokenSignature ? 0x04034B58 : 0x04034B50);
    Put16(header, zip64 ? 45 : 20);
    Put16(header, item.flags);
    Put16(header, item.method);
    Put32(header, item.dosTime);
    Put32(header, descriptor ? 0 : HeaderCrc(item));
    Put32(header, zip64 ? 0xFFFFFFFFu : descriptor ? 0 : static_cast<uint32_t>(PackedSize(item)));
    Put32(header, zip64 ? 0xFFFFFFFFu : descriptor ? 0 : static_cast<uint32_t>(UnpackedSize(item)));
    Put16(header, static_cast<uint32_t>(item.name.size()));
    Put16(header, static_cast<uint32_t>(extra.size()));
    return header + item.name + extra;
}

Bytes CentralHeader(const ZipItem& item, uint64_t localHeaderOffset)
{
    // The ZIP64 field holds the values of the sentinel fields, in this order.
    Bytes values;
    if (item.zip64 & kZip64Unpacked)
        Put64(values, UnpackedSize(item));
    if (item.zip64 & kZip64Packed)
        Put64(values, PackedSize(item));
    if (item.zip64 & kZip64Offset)
        Put64(values, localHeaderOffset);
    const Bytes extra = item.zip64 ? ExtraField(0x0001, values) : Bytes();
    Bytes header;
    Put32(header, 0x02014B50);
    Put16(header, static_cast<uint32_t>(item.hostSystem) << 8 | 20);
    Put16(header, item.zip64 ? 45 : 20);
    Put16(header, item.flags);
    Put16(header, item.method);
    Put32(header, item.dosTime);
    Put32(header, HeaderCrc(item));
    Put32(header, Field32(item, kZip64Packed, PackedSize(item)));
    Put32(header, Field32(item, kZip64Unpacked, UnpackedSize(item)));
    Put16(header, static_cast<uint32_t>(item.name.size()));
    Put16(header, static_cast<uint32_t>(extra.size()));
    Put16(header, 0);
    Put16(header, 0);
    Put16(header, 0);
    Put32(header, item.attributes);
    Put32(header, Field32(item, kZip64Offset, localHeaderOffset));
    return header + item.name + extra;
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

Bytes Zip64EndRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset)
{
    Bytes record;
    Put32(record, 0x06064B50);
    Put64(record, 44);
    Put16(record, 45);
    Put16(record, 45);
    Put32(record, 0);
    Put32(record, 0);
    Put64(record, entries);
    Put64(record, entries);
    Put64(record, directorySize);
    Put64(record, directoryOffset);
    return record;
}

Bytes Zip64Locator(uint64_t zip64EndOffset)
{
    Bytes locator;
    Put32(locator, 0x07064B50);
    Put32(locator, 0);
    Put64(locator, zip64EndOffset);
    Put32(locator, 1);
    return locator;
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
        if (LocalZip64(item)) {
            Put64(records, PackedSize(item));
            Put64(records, UnpackedSize(item));
        } else {
            Put32(records, static_cast<uint32_t>(PackedSize(item)));
            Put32(records, static_cast<uint32_t>(UnpackedSize(item)));
        }
    }
    return records;
}

} // namespace

Bytes BuildZip(const std::vector<ZipItem>& items, const Bytes& comment)
{
    ZipLayout layout;
    layout.comment = comment;
    return BuildZip(items, layout);
}

Bytes BuildZip(const std::vector<ZipItem>& items, const ZipLayout& layout)
{
    const uint64_t base = layout.offsetsCountPrefix ? layout.prefix.size() : 0;
    // Items with a broken local header come after the others, so that the
    // file still begins with a local header whatever the directory's order.
    Bytes archive;
    std::vector<uint64_t> offsets(items.size());
    for (const bool broken : {false, true})
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].brokenSignature == broken) {
                offsets[i] = archive.size();
                archive += LocalRecords(items[i]);
            }
    Bytes directory;
    for (size_t i = 0; i < items.size(); ++i)
        directory += CentralHeader(items[i], base + offsets[i]);
    const uint64_t directoryOffset = base + archive.size();
    archive += directory;
    if (layout.zip64End) {
        const uint64_t zip64End = base + archive.size();
        archive += Zip64EndRecord(items.size(), directory.size(), directoryOffset) + Zip64Locator(zip64End);
    }
    const bool sentinels = layout.endSentinels;
    return layout.prefix + archive
        + EndRecord(sentinels ? 0xFFFF : static_cast<uint32_t>(items.size()),
            sentinels ? 0xFFFFFFFFu : static_cast<uint32_t>(directory.size()),
            sentinels ? 0xFFFFFFFFu : static_cast<uint32_t>(directoryOffset), layout.comment);
}

void BitWriter::Put(uint32_t value, int bits)
{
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
    for (int bit = bits - 1; bit >= 0; --bit)
        Put((code >> bit) & 1, 1);
}

Bytes BitWriter::Finish()
{
    if (m_count > 0)
        m_bytes += static_cast<char>(m_buffer & 0xFF);
    m_count = 0;
    m_buffer = 0;
    return m_bytes;
}
