#include "ZipBuilder.h"

#include "Crc32.h"

namespace {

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
    return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

Bytes BuildZip(const std::vector<ZipItem>& items, const Bytes& comment)
{
    Bytes archive;
    Bytes directory;
    for (const ZipItem& item : items) {
        const Bytes& packed = item.method == 0 && item.packed.empty() ? item.content : item.packed;
        const auto crc = static_cast<uint32_t>(Crc32Of(item.content) + item.crcDelta);
        const auto unpacked
            = static_cast<uint32_t>(item.declaredUnpacked >= 0 ? item.declaredUnpacked : int64_t(item.content.size()));
        const auto packedSize = static_cast<uint32_t>(packed.size());
        const bool descriptor = (item.flags & 8) != 0;
        const auto offset = static_cast<uint32_t>(archive.size());

        Put32(archive, 0x04034B50);
        Put16(archive, 20);
        Put16(archive, item.flags);
        Put16(archive, item.method);
        Put32(archive, item.dosTime);
        Put32(archive, descriptor ? 0 : crc);
        Put32(archive, descriptor ? 0 : packedSize);
        Put32(archive, descriptor ? 0 : unpacked);
        Put16(archive, static_cast<uint32_t>(item.name.size()));
        Put16(archive, 0);
        archive += item.name;
        archive += packed;
        if (descriptor) {
            if (item.descriptorSignature)
                Put32(archive, 0x08074B50);
            Put32(archive, crc);
            Put32(archive, packedSize);
            Put32(archive, unpacked);
        }

        Put32(directory, 0x02014B50);
        Put16(directory, static_cast<uint32_t>(item.hostSystem) << 8 | 20);
        Put16(directory, 20);
        Put16(directory, item.flags);
        Put16(directory, item.method);
        Put32(directory, item.dosTime);
        Put32(directory, crc);
        Put32(directory, packedSize);
        Put32(directory, unpacked);
        Put16(directory, static_cast<uint32_t>(item.name.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, item.attributes);
        Put32(directory, offset);
        directory += item.name;
    }
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    Put32(archive, 0x06054B50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<uint32_t>(items.size()));
    Put16(archive, static_cast<uint32_t>(items.size()));
    Put32(archive, static_cast<uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, static_cast<uint32_t>(comment.size()));
    archive += comment;
    return archive;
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
