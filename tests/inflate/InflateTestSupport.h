#pragma once
// Memory input and output for the deflate decoder, and a bit writer that
// assembles deflate streams by hand.
#include "DecoderState.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace inflate_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Hands out at most `step` bytes per read, so a step of 1 reaches every refill boundary.
class MemoryInput : public ZipInput {
public:
    MemoryInput(Bytes data, int32_t step)
        : m_data(std::move(data))
        , m_step(step)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        if (m_failing)
            return -1;
        const size_t count
            = std::min({static_cast<size_t>(length), static_cast<size_t>(m_step), m_data.size() - m_pos});
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), count, buffer); // also from no data at all
        m_pos += count;
        return static_cast<int32_t>(count);
    }
    void FailReads() { m_failing = true; }

private:
    Bytes m_data;
    int32_t m_step;
    size_t m_pos = 0;
    bool m_failing = false;
};

class MemoryOutput : public ZipOutput {
public:
    bool Write(const uint8_t* data, int32_t length) override
    {
        if (m_failing)
            return false;
        bytes.insert(bytes.end(), data, data + length);
        writes.push_back(length);
        return true;
    }
    void FailWrites() { m_failing = true; }

    Bytes bytes;
    std::vector<int32_t> writes;

private:
    bool m_failing = false;
};

// Inflate takes the window as the entry before left it: distances before the
// entry's start must read zeros whatever the window held.
inline constexpr uint8_t kStaleWindowByte = 0xA5;

// One decoder run on memory, set up the way an extraction sets it up.
struct InflateRun {
    explicit InflateRun(Bytes compressed, int32_t step = InputBufferSize, int64_t inputSize = kSizeUnknown,
        int64_t outputSize = kSizeUnknown)
        : input(std::move(compressed), step)
        , window(DecodeBufferSize, kStaleWindowByte)
    {
        state.input = &input;
        state.output = &output;
        state.window = window.data();
        state.inputSize = inputSize;
        state.outputSize = outputSize;
    }
    int32_t Run() { return Inflate(state); }
    int32_t Run64() { return Inflate64(state); }
    uint32_t Crc() const { return ~state.crc; }

    MemoryInput input;
    MemoryOutput output;
    Bytes window;
    DecoderState state;
};

// Writes fields least significant bit first and Huffman codes most
// significant bit first, as deflate packs them.
class BitWriter {
public:
    void Bits(uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            Bit((value >> i) & 1u);
    }
    void Code(uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            Bit((code >> i) & 1u);
    }
    void AlignToByte()
    {
        while (m_count != 0)
            Bit(0);
    }
    void Byte(uint8_t value)
    {
        AlignToByte();
        m_bytes.push_back(value);
    }
    Bytes Finish()
    {
        AlignToByte();
        return m_bytes;
    }

private:
    void Bit(uint32_t bit)
    {
        if (m_count == 0)
            m_bytes.push_back(0);
        m_bytes.back() = static_cast<uint8_t>(m_bytes.back() | bit << m_count);
        m_count = (m_count + 1) & 7u;
    }
    Bytes m_bytes;
    unsigned m_count = 0;
};

// Canonical code values for a list of code lengths (0 = unused).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
    uint32_t count[17] = {};
    for (uint8_t len : lengths)
        ++count[len];
    count[0] = 0;
    uint32_t next[17] = {};
    for (unsigned len = 1; len <= 16; ++len)
        next[len] = (next[len - 1] + count[len - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A Huffman code given by its lengths, writing symbols.
struct HuffmanCode {
    explicit HuffmanCode(std::vector<uint8_t> codeLengths)
        : lengths(std::move(codeLengths))
        , codes(CanonicalCodes(lengths))
    { }
    void Put(BitWriter& w, unsigned symbol) const { w.Code(codes.at(symbol), lengths.at(symbol)); }
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
};

inline HuffmanCode FixedLitLen()
{
    std::vector<uint8_t> lengths(288);
    for (unsigned s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return HuffmanCode(lengths);
}
inline HuffmanCode FixedDist()
{
    return HuffmanCode(std::vector<uint8_t>(32, 5));
}

// Symbol and extra bits of a length (3..258) or a distance (1..65536; above
// 32768 Deflate64's symbols 30 and 31).
struct Coded {
    unsigned symbol;
    unsigned extraBits;
    uint32_t extra;
};
inline Coded LengthSymbol(uint32_t length)
{
    static const uint16_t base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
        99, 115, 131, 163, 195, 227, 258};
    static const uint8_t extra[29]
        = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned i = 28;
    while (base[i] > length)
        --i;
    return {257 + i, extra[i], length - base[i]};
}
inline Coded DistanceSymbol(uint32_t distance)
{
    unsigned i = 31;
    uint32_t base = 0;
    for (;; --i) {
        const unsigned extra = i < 4 ? 0 : i / 2 - 1;
        base = i < 4 ? i + 1 : ((2u + (i & 1u)) << extra) + 1;
        if (base <= distance)
            return {i, extra, distance - base};
    }
}

// Writes coded data of a block with the given codes.
struct BlockWriter {
    BitWriter& w;
    const HuffmanCode& litLen;
    const HuffmanCode& dist;
    void Literal(uint8_t byte) const { litLen.Put(w, byte); }
    void Literals(const std::string& text) const
    {
        for (char c : text)
            Literal(static_cast<uint8_t>(c));
    }
    void Match(uint32_t length, uint32_t distance) const
    {
        const Coded l = LengthSymbol(length);
        litLen.Put(w, l.symbol);
        w.Bits(l.extra, l.extraBits);
        Distance(distance);
    }
    // A match as Deflate64 sends it: symbol 285 is no length 258 there, so
    // 258 goes as symbol 284 with its extra bits all set.
    void Match64(uint32_t length, uint32_t distance) const
    {
        if (length != 258)
            return Match(length, distance);
        litLen.Put(w, 284);
        w.Bits(31, 5);
        Distance(distance);
    }
    // Deflate64's length symbol 285: lengths 3..65538 in 16 extra bits.
    void LongMatch(uint32_t length, uint32_t distance) const
    {
        litLen.Put(w, 285);
        w.Bits(length - 3, 16);
        Distance(distance);
    }
    void Distance(uint32_t distance) const
    {
        const Coded d = DistanceSymbol(distance);
        dist.Put(w, d.symbol);
        w.Bits(d.extra, d.extraBits);
    }
    void End() const { litLen.Put(w, 256); }
};

// One code-length symbol of a dynamic header, with its extra bits.
struct LengthOp {
    unsigned symbol;
    uint32_t extra = 0;
};

// The header of a dynamic block. Code lengths go out as plain symbols 0..15
// unless `ops` is given; the code-length code gives 0..12 four bits and
// 13..18 five bits unless `codeLengthLengths` is given.
inline void DynamicHeader(BitWriter& w, bool final, const std::vector<uint8_t>& litLen,
    const std::vector<uint8_t>& dist, std::vector<LengthOp> ops = {}, std::vector<uint8_t> codeLengthLengths = {})
{
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    if (codeLengthLengths.empty()) {
        codeLengthLengths.assign(19, 5);
        std::fill(codeLengthLengths.begin(), codeLengthLengths.begin() + 13, uint8_t{4});
    }
    if (ops.empty()) {
        for (uint8_t len : litLen)
            ops.push_back({len});
        for (uint8_t len : dist)
            ops.push_back({len});
    }
    w.Bits(final ? 1 : 0, 1);
    w.Bits(2, 2);
    w.Bits(static_cast<uint32_t>(litLen.size() - 257), 5);
    w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);
    w.Bits(19 - 4, 4);
    for (uint8_t symbol : order)
        w.Bits(codeLengthLengths[symbol], 3);
    const HuffmanCode codeLengthCode(codeLengthLengths);
    for (const LengthOp& op : ops) {
        codeLengthCode.Put(w, op.symbol);
        if (op.symbol == 16)
            w.Bits(op.extra, 2);
        else if (op.symbol == 17)
            w.Bits(op.extra, 3);
        else if (op.symbol == 18)
            w.Bits(op.extra, 7);
    }
}

inline void StoredBlock(BitWriter& w, bool final, const Bytes& data)
{
    w.Bits(final ? 1 : 0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    const auto length = static_cast<uint32_t>(data.size());
    w.Bits(length, 16);
    w.Bits(~length & 0xFFFFu, 16);
    for (uint8_t byte : data)
        w.Byte(byte);
}

} // namespace inflate_test
