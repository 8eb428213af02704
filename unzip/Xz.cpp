// Method 95: the .xz format. Streams (header, blocks, index, footer), each
// block an LZMA2 stream behind optional delta filters, followed by the
// block's check of its uncompressed data (none, CRC-32, CRC-64 or SHA-256);
// streams may follow one another with stream padding between them.
#include "Crc32.h"
#include "Crc64.h"
#include "LzmaDecoder.h"
#include "Sha256.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kStreamMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t kFooterMagic[2] = {'Y', 'Z'};
constexpr uint64_t kFilterLzma2 = 0x21;
constexpr uint64_t kFilterDelta = 0x03;
constexpr int kMaxFilters = 4;
constexpr uint32_t kMinDictionary = 4096;

enum class CheckKind : uint8_t { None = 0, Crc32 = 1, Crc64 = 4, Sha256 = 10 };

// The running check of one block's uncompressed data.
class BlockCheck {
public:
    explicit BlockCheck(CheckKind kind)
        : m_kind(kind)
    { }
    void Update(const uint8_t* data, size_t length)
    {
        switch (m_kind) {
        case CheckKind::Crc32:
            m_crc32 = Crc32Update(m_crc32, data, length);
            break;
        case CheckKind::Crc64:
            m_crc64 = Crc64Update(m_crc64, data, length);
            break;
        case CheckKind::Sha256:
            m_sha256.Update(data, length);
            break;
        case CheckKind::None:
            break;
        }
    }
    // The check field as the block stores it; returns its size.
    uint32_t Field(uint8_t (&field)[32])
    {
        switch (m_kind) {
        case CheckKind::Crc32:
            StoreLe(~m_crc32, 4, field);
            return 4;
        case CheckKind::Crc64:
            StoreLe(~m_crc64, 8, field);
            return 8;
        case CheckKind::Sha256:
            m_sha256.Finish(field);
            return 32;
        case CheckKind::None:
            break;
        }
        return 0;
    }

private:
    static void StoreLe(uint64_t value, int count, uint8_t* out)
    {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    CheckKind m_kind;
    uint32_t m_crc32 = 0xFFFFFFFFu;
    uint64_t m_crc64 = ~uint64_t{0};
    Sha256 m_sha256;
};

// The delta filter's decoding side: each byte plus the one `distance` back.
struct DeltaFilter {
    uint32_t distance = 1;
    uint8_t history[256] = {};
    uint8_t pos = 0;

    void Decode(uint8_t* data, int32_t length)
    {
        for (int32_t i = 0; i < length; ++i) {
            data[i] = static_cast<uint8_t>(data[i] + history[static_cast<uint8_t>(distance + pos)]);
            history[pos--] = data[i];
        }
    }
};

// A block's way out: the delta filters (the last of the chain first), the
// check, the count of uncompressed bytes, then the entry's output.
class BlockSink : public LzmaSink {
public:
    BlockSink(DecoderState& state, CheckKind check, DeltaFilter* filters, int filterCount)
        : m_state(state)
        , m_check(check)
        , m_filters(filters)
        , m_filterCount(filterCount)
    { }
    bool Put(const uint8_t* data, int32_t length) override
    {
        if (m_filterCount > 0) {
            // The dictionary keeps the bytes as LZMA2 made them; the filters work on a copy.
            std::memcpy(m_state.window, data, static_cast<size_t>(length));
            for (int i = m_filterCount - 1; i >= 0; --i)
                m_filters[i].Decode(m_state.window, length);
            data = m_state.window;
        }
        m_check.Update(data, static_cast<size_t>(length));
        uncompressed += static_cast<uint64_t>(length);
        return m_state.FlushBytes(data, length);
    }
    BlockCheck& Check() { return m_check; }
    uint64_t uncompressed = 0;

private:
    DecoderState& m_state;
    BlockCheck m_check;
    DeltaFilter* m_filters;
    int m_filterCount;
};

// What the index is compared with: the count of blocks and a CRC-64 over
// their unpadded and uncompressed sizes, built once from the blocks as they
// are decoded and once from the index's records.
struct RecordHash {
    uint64_t count = 0;
    uint64_t crc = ~uint64_t{0};

    void Add(uint64_t unpadded, uint64_t uncompressed)
    {
        uint8_t bytes[16];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(unpadded >> (8 * i));
            bytes[8 + i] = static_cast<uint8_t>(uncompressed >> (8 * i));
        }
        crc = Crc64Update(crc, bytes, sizeof bytes);
        ++count;
    }
    bool operator==(const RecordHash& other) const { return count == other.count && crc == other.crc; }
};

// Where a block's header fields come from: its bytes, already read and checked.
struct FieldReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;

    // A variable-length integer: 7 bits a byte, least significant first, at
    // most 9 bytes, no needless trailing zero byte. False past the end.
    bool Number(uint64_t& value)
    {
        value = 0;
        for (int i = 0; i < 9; ++i) {
            if (pos >= size)
                return false;
            const uint8_t byte = data[pos++];
            value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80))
                return i == 0 || byte != 0;
        }
        return false;
    }
};

class XzDecoder {
public:
    explicit XzDecoder(DecoderState& state)
        : m_state(state)
    { }
    int32_t Run();

private:
    int64_t Consumed() const { return m_state.inputLoaded - (m_state.inputLast + 1 - m_state.inputPos); }
    uint8_t Take()
    {
        const uint8_t byte = m_state.TakeByte();
        m_crc = Crc32Update(m_crc, &byte, 1);
        return byte;
    }
    void Take(uint8_t* out, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = Take();
    }
    uint32_t TakeLe32();
    // A variable-length integer from the input (the index), counted in m_crc.
    bool TakeNumber(uint64_t& value);
    // The end of what was read: ZipReadError when the input ran out.
    int32_t Ended(int32_t result) const { return m_state.inputExhausted ? ZipReadError : result; }

    int32_t Stream(bool magicByteTaken);
    int32_t Block(uint8_t sizeByte);
    int32_t Lzma2(LzmaDecoder& decoder);
    int32_t Index();
    int32_t Footer();
    int32_t Padding(uint64_t count);

    DecoderState& m_state;
    uint32_t m_crc = 0; // over the header or index being read
    uint8_t m_streamFlags[2] = {};
    CheckKind m_check = CheckKind::None;
    RecordHash m_blocks;
    int64_t m_indexSize = 0;
    // One LZMA decoder for the entry: the sink it writes to changes per block.
    struct Sink : LzmaSink {
        LzmaSink* target = nullptr;
        bool Put(const uint8_t* data, int32_t length) override { return target->Put(data, length); }
    } m_sink;
    LzmaDecoder m_decoder{m_state, m_sink};
};

uint32_t XzDecoder::TakeLe32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(Take()) << (8 * i);
    return value;
}

bool XzDecoder::TakeNumber(uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        const uint8_t byte = Take();
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return i == 0 || byte != 0;
    }
    return false;
}

int32_t XzDecoder::Padding(uint64_t count)
{
    bool zero = true;
    for (uint64_t i = 0; i < count; ++i)
        zero &= Take() == 0;
    return Ended(zero ? ZipOk : ZipBadData);
}

int32_t XzDecoder::Run()
{
    m_state.ResetInput();
    int32_t result = Stream(false);
    // With a known compressed size, more streams may follow, with stream
    // padding (groups of four zero bytes) before and between them. A data
    // descriptor's entry has no size to tell them from the descriptor: one stream.
    const bool sized = m_state.inputSize != kSizeUnknown;
    while (result == ZipOk && sized && Consumed() < m_state.inputSize) {
        const uint8_t byte = m_state.TakeByte();
        if (byte == kStreamMagic[0]) {
            result = Stream(true);
        } else if (byte == 0) {
            result = Padding(3);
        } else {
            result = Ended(ZipBadData);
        }
    }
    if (result == ZipOk && sized && Consumed() != m_state.inputSize)
        result = Ended(ZipBadData); // the last stream or its padding runs past the entry's data
    return result;
}

int32_t XzDecoder::Stream(bool magicByteTaken)
{
    uint8_t header[12];
    header[0] = kStreamMagic[0];
    for (int i = magicByteTaken ? 1 : 0; i < 12; ++i)
        header[i] = m_state.TakeByte();
    if (m_state.inputExhausted)
        return ZipReadError;
    const uint32_t storedCrc = header[8] | header[9] << 8 | header[10] << 16 | static_cast<uint32_t>(header[11]) << 24;
    if (std::memcmp(header, kStreamMagic, sizeof kStreamMagic) != 0 || ~Crc32Update(~0u, header + 6, 2) != storedCrc
        || header[6] != 0 || (header[7] & 0xF0) != 0)
        return ZipBadData;
    m_streamFlags[0] = header[6];
    m_streamFlags[1] = header[7];
    const uint32_t checkId = header[7];
    if (checkId != 0 && checkId != 1 && checkId != 4 && checkId != 10)
        return ZipUnsupported; // a check this decoder cannot verify
    m_check = static_cast<CheckKind>(checkId);
    m_blocks = RecordHash{};
    for (;;) {
        const uint8_t sizeByte = m_state.TakeByte();
        if (m_state.inputExhausted)
            return ZipReadError;
        if (sizeByte == 0)
            break; // the index indicator
        if (const int32_t result = Block(sizeByte); result != ZipOk)
            return result;
    }
    if (const int32_t result = Index(); result != ZipOk)
        return result;
    return Footer();
}

int32_t XzDecoder::Block(uint8_t sizeByte)
{
    const uint32_t headerSize = (sizeByte + 1u) * 4;
    uint8_t header[1024];
    header[0] = sizeByte;
    for (uint32_t i = 1; i < headerSize; ++i)
        header[i] = m_state.TakeByte();
    if (m_state.inputExhausted)
        return ZipReadError;
    const uint32_t fieldsEnd = headerSize - 4;
    const uint32_t storedCrc = header[fieldsEnd] | header[fieldsEnd + 1] << 8 | header[fieldsEnd + 2] << 16
        | static_cast<uint32_t>(header[fieldsEnd + 3]) << 24;
    if (~Crc32Update(~0u, header, fieldsEnd) != storedCrc)
        return ZipBadData;

    FieldReader fields{header, fieldsEnd, 2};
    const uint8_t flags = header[1];
    if (flags & 0x3C)
        return ZipBadData; // reserved bits
    uint64_t compressedSize = 0, uncompressedSize = 0;
    const bool compressedKnown = (flags & 0x40) != 0;
    const bool uncompressedKnown = (flags & 0x80) != 0;
    if ((compressedKnown && (!fields.Number(compressedSize) || compressedSize == 0))
        || (uncompressedKnown && !fields.Number(uncompressedSize)))
        return ZipBadData;
    const int filterCount = (flags & 3) + 1;
    DeltaFilter deltas[kMaxFilters - 1];
    uint8_t lzma2Properties = 0;
    for (int i = 0; i < filterCount; ++i) {
        uint64_t id = 0, propertiesSize = 0;
        if (!fields.Number(id) || !fields.Number(propertiesSize) || propertiesSize > fields.size - fields.pos)
            return ZipBadData;
        const uint8_t* properties = fields.data + fields.pos;
        fields.pos += static_cast<uint32_t>(propertiesSize);
        const bool last = i == filterCount - 1;
        if (id == kFilterLzma2 && last) {
            if (propertiesSize != 1)
                return ZipBadData;
            lzma2Properties = properties[0];
        } else if (id == kFilterDelta && !last) {
            if (propertiesSize != 1)
                return ZipBadData;
            deltas[i].distance = properties[0] + 1u;
        } else if (id == kFilterLzma2 || id == kFilterDelta) {
            return ZipBadData; // in a place of the chain where it cannot stand
        } else {
            return ZipUnsupported; // the branch converters and filters of other formats
        }
    }
    for (uint32_t i = fields.pos; i < fieldsEnd; ++i)
        if (header[i] != 0)
            return ZipBadData; // header padding

    // The dictionary: one mantissa bit, five exponent bits, 4 KiB to 4 GiB.
    const uint32_t dictionaryBits = lzma2Properties & 0x3F;
    if ((lzma2Properties & 0xC0) != 0 || dictionaryBits > 40)
        return ZipBadData;
    const uint64_t dictionary
        = dictionaryBits == 40 ? 0xFFFFFFFFu : uint64_t{2 | (dictionaryBits & 1)} << (dictionaryBits / 2 + 11);
    if (static_cast<int64_t>(dictionary) > kDecoderMemoryLimit)
        return ZipMemoryLimit;
    uint64_t bufferSize = std::max<uint64_t>(dictionary, kMinDictionary);
    if (uncompressedKnown)
        bufferSize = std::min(bufferSize, std::max<uint64_t>(uncompressedSize, 1));
    if (m_state.outputSize != kSizeUnknown)
        bufferSize = std::min(bufferSize, std::max<uint64_t>(static_cast<uint64_t>(m_state.outputSize), 1));
    if (const int32_t result = m_decoder.Allocate(static_cast<uint32_t>(bufferSize), kLzma2LiteralBits);
        result != ZipOk)
        return result;

    BlockSink sink(m_state, m_check, deltas, filterCount - 1);
    m_sink.target = &sink;
    const int64_t dataStart = Consumed();
    int32_t result = Lzma2(m_decoder);
    if (result != ZipOk)
        return result;
    const auto compressed = static_cast<uint64_t>(Consumed() - dataStart);
    if ((compressedKnown && compressed != compressedSize) || (uncompressedKnown && sink.uncompressed != uncompressedSize))
        return ZipBadData;
    if ((result = Padding((4 - compressed % 4) % 4)) != ZipOk)
        return result;
    uint8_t expected[32];
    const uint32_t checkSize = sink.Check().Field(expected);
    uint8_t stored[32];
    Take(stored, checkSize);
    if (m_state.inputExhausted)
        return ZipReadError;
    if (std::memcmp(expected, stored, checkSize) != 0)
        return ZipBadData;
    m_blocks.Add(headerSize + compressed + checkSize, sink.uncompressed);
    return ZipOk;
}

int32_t XzDecoder::Lzma2(LzmaDecoder& decoder)
{
    bool needDictionaryReset = true;
    bool needProperties = true;
    bool needStateReset = true;
    for (;;) {
        const uint8_t control = m_state.TakeByte();
        if (m_state.inputExhausted)
            return ZipReadError;
        if (control == 0)
            return decoder.Flush();
        if (control == 1 || (control >= 0xE0)) {
            // A dictionary reset: what the dictionary holds leaves first.
            if (const int32_t result = decoder.Flush(); result != ZipOk)
                return result;
            decoder.ResetDictionary();
            needDictionaryReset = false;
            needStateReset = true;
        } else if (needDictionaryReset) {
            return ZipBadData;
        }
        if (control == 1 || control == 2) {
            const uint32_t size = (static_cast<uint32_t>(m_state.TakeByte()) << 8 | m_state.TakeByte()) + 1;
            if (const int32_t result = decoder.CopyUncompressed(size); result != ZipOk)
                return result;
            continue;
        }
        if (control < 0x80)
            return ZipBadData;
        const uint32_t reset = (control >> 5) & 3; // 1 state, 2 also properties, 3 also the dictionary
        uint32_t size = static_cast<uint32_t>(control & 0x1F) << 16;
        size |= static_cast<uint32_t>(m_state.TakeByte()) << 8;
        size = (size | m_state.TakeByte()) + 1;
        uint32_t packed = static_cast<uint32_t>(m_state.TakeByte()) << 8;
        packed = (packed | m_state.TakeByte()) + 1;
        if (reset >= 2) {
            if (!decoder.SetProperties(m_state.TakeByte()))
                return Ended(ZipBadData);
            needProperties = false;
        } else if (needProperties) {
            return ZipBadData;
        }
        if (reset >= 1) {
            decoder.ResetState();
            needStateReset = false;
        } else if (needStateReset) {
            return ZipBadData;
        }
        if (m_state.inputExhausted)
            return ZipReadError;
        const int64_t start = Consumed();
        int32_t result = decoder.StartRange();
        bool marker = false;
        if (result == ZipOk)
            result = decoder.Decode(size, false, marker);
        if (result == ZipOk && !decoder.RangeFinished())
            result = Ended(ZipBadData);
        if (result != ZipOk)
            return result;
        if (Consumed() - start != packed)
            return ZipBadData;
    }
}

int32_t XzDecoder::Index()
{
    const int64_t start = Consumed() - 1;
    const uint8_t indicator = 0;
    m_crc = Crc32Update(0xFFFFFFFFu, &indicator, 1);
    RecordHash records;
    uint64_t count = 0;
    if (!TakeNumber(count))
        return Ended(ZipBadData);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t unpadded = 0, uncompressed = 0;
        if (!TakeNumber(unpadded) || !TakeNumber(uncompressed) || m_state.inputExhausted)
            return Ended(ZipBadData);
        records.Add(unpadded, uncompressed);
        if (records.count > m_blocks.count)
            return ZipBadData; // more records than blocks: no need to read them all
    }
    if (const int32_t result = Padding((4 - (Consumed() - start) % 4) % 4); result != ZipOk)
        return result;
    const uint32_t crc = ~m_crc;
    if (TakeLe32() != crc || m_state.inputExhausted)
        return Ended(ZipBadData);
    if (!(records == m_blocks))
        return ZipBadData;
    m_indexSize = Consumed() - start;
    return ZipOk;
}

int32_t XzDecoder::Footer()
{
    uint8_t footer[12];
    for (uint8_t& byte : footer)
        byte = m_state.TakeByte();
    if (m_state.inputExhausted)
        return ZipReadError;
    const uint32_t storedCrc = footer[0] | footer[1] << 8 | footer[2] << 16 | static_cast<uint32_t>(footer[3]) << 24;
    const uint32_t backwardSize
        = footer[4] | footer[5] << 8 | footer[6] << 16 | static_cast<uint32_t>(footer[7]) << 24;
    if (~Crc32Update(~0u, footer + 4, 6) != storedCrc || std::memcmp(footer + 8, m_streamFlags, 2) != 0
        || std::memcmp(footer + 10, kFooterMagic, 2) != 0 || (uint64_t{backwardSize} + 1) * 4 != static_cast<uint64_t>(m_indexSize))
        return ZipBadData;
    return ZipOk;
}

} // namespace

int32_t Unxz(DecoderState& state)
{
    XzDecoder decoder(state);
    return decoder.Run();
}
