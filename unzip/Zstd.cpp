// Zstandard decoder (RFC 8878) for ZIP method 93.
//
// Format notes. An entry holds one or more frames, each a Zstandard frame
// (magic FD2FB528) or a skippable one (magic 184D2A5x, a size, that many
// bytes). A frame header gives the window (how far back a match may reach),
// the content size when known, a dictionary ID and whether an XXH64 checksum
// of the content follows the last block. Blocks are raw, RLE (one byte
// repeated) or compressed; a compressed block holds literals (raw, RLE or
// Huffman-coded in one or four streams, the Huffman table sent or repeated
// from the block before) and sequences (literal length, match length,
// offset), coded by three FSE tables that are predefined, one symbol, sent,
// or repeated. FSE and Huffman bitstreams are read backwards from their last
// byte, whose highest set bit marks where the data begins. Three repeat
// offsets carry from sequence to sequence and block to block.
//
// Shape: a compressed block is read whole into the workspace first (at most
// 128 KiB), so every bitstream is decoded from memory with its bounds known.
// Output goes into one flat buffer holding the window in front of the block
// being decoded, so that no match wraps around: a frame whose content size
// is known and fits gets exactly that, others the window and room to decode
// ahead, the window moving down when the room is used up. After each block
// its bytes leave in pieces of WindowSize, and the checksum takes them.
#include "DecoderState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace zstd {
namespace {

constexpr uint32_t kFrameMagic = 0xFD2FB528u;
constexpr uint32_t kSkippableMagic = 0x184D2A50u; // the low four bits are free
constexpr uint32_t kSkippableMask = 0xFFFFFFF0u;
constexpr uint32_t kMaxBlockSize = 128 * 1024;
// Copies run in units of up to 32 bytes and may write up to 31 bytes past
// their end (literal and output buffers have this behind their last byte).
constexpr size_t kCopySlack = 32;
// A frame whose content does not fit the window buffer decodes this far ahead
// (at least a block, at most the window) before the window moves down.
constexpr uint64_t kMaxDecodeAhead = uint64_t{8} << 20;

constexpr unsigned kMaxHuffmanBits = 11;
constexpr unsigned kMaxLitLenCode = 35, kMaxMatchLenCode = 52, kMaxOffsetCode = 31;
constexpr unsigned kMaxLitLenLog = 9, kMaxMatchLenLog = 9, kMaxOffsetLog = 8, kMaxWeightLog = 6;

// --- Little helpers over memory ---

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value; // the decoder runs on little-endian processors only
}

inline uint32_t Load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

inline unsigned HighBit(uint32_t value) // value > 0
{
    return 31u - static_cast<unsigned>(__builtin_clz(value));
}

inline uint64_t Rotl(uint64_t value, int bits)
{
    return value << bits | value >> (64 - bits);
}

// --- XXH64 of the frame's content, seed 0 ---

class Xxh64 {
public:
    void Reset()
    {
        m_acc[0] = kP1 + kP2;
        m_acc[1] = kP2;
        m_acc[2] = 0;
        m_acc[3] = 0 - kP1;
        m_total = 0;
        m_held = 0;
    }
    void Update(const uint8_t* data, size_t size)
    {
        m_total += size;
        if (m_held > 0) {
            const size_t take = std::min(size, sizeof m_buffer - m_held);
            std::memcpy(m_buffer + m_held, data, take);
            m_held += take;
            data += take;
            size -= take;
            if (m_held < sizeof m_buffer)
                return;
            Stripe(m_buffer);
            m_held = 0;
        }
        for (; size >= sizeof m_buffer; data += sizeof m_buffer, size -= sizeof m_buffer)
            Stripe(data);
        std::memcpy(m_buffer, data, size);
        m_held = size;
    }
    uint64_t Digest() const
    {
        uint64_t hash;
        if (m_total >= sizeof m_buffer) {
            hash = Rotl(m_acc[0], 1) + Rotl(m_acc[1], 7) + Rotl(m_acc[2], 12) + Rotl(m_acc[3], 18);
            for (uint64_t acc : m_acc)
                hash = (hash ^ Round(0, acc)) * kP1 + kP4;
        } else {
            hash = kP5;
        }
        hash += m_total;
        const uint8_t* p = m_buffer;
        size_t left = m_held;
        for (; left >= 8; p += 8, left -= 8)
            hash = Rotl(hash ^ Round(0, Load64(p)), 27) * kP1 + kP4;
        if (left >= 4) {
            hash = Rotl(hash ^ Load32(p) * kP1, 23) * kP2 + kP3;
            p += 4;
            left -= 4;
        }
        for (; left > 0; ++p, --left)
            hash = Rotl(hash ^ *p * kP5, 11) * kP1;
        hash ^= hash >> 33;
        hash *= kP2;
        hash ^= hash >> 29;
        hash *= kP3;
        return hash ^ hash >> 32;
    }

private:
    static constexpr uint64_t kP1 = 0x9E3779B185EBCA87u, kP2 = 0xC2B2AE3D27D4EB4Fu, kP3 = 0x165667B19E3779F9u,
                              kP4 = 0x85EBCA77C2B2AE63u, kP5 = 0x27D4EB2F165667C5u;
    static uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }
    void Stripe(const uint8_t* p)
    {
        for (int i = 0; i < 4; ++i)
            m_acc[i] = Round(m_acc[i], Load64(p + 8 * i));
    }

    uint64_t m_acc[4] = {};
    uint64_t m_total = 0;
    uint8_t m_buffer[32] = {};
    size_t m_held = 0;
};

// --- Bit readers ---

// The count bits (0 < count <= 32) of a 64-bit container that follow its
// first skip (< 64) bits, and TakeBits for a count from 0 to 31. 32-bit code
// shifts the top half alone as a 32-bit word once the skip is taken: one
// 64-bit shift, which it makes of several instructions, instead of two.
inline size_t PeekBits(uint64_t bits, unsigned skip, unsigned count)
{
    if constexpr (sizeof(size_t) >= 8)
        return static_cast<size_t>((bits << skip) >> (64 - count));
    else
        return static_cast<uint32_t>((bits << skip) >> 32) >> (32 - count);
}

inline size_t TakeBits(uint64_t bits, unsigned skip, unsigned count)
{
    if constexpr (sizeof(size_t) >= 8)
        return static_cast<size_t>(((bits << skip) >> 1) >> (63 - count));
    else
        return (static_cast<uint32_t>((bits << skip) >> 32) >> 1) >> (31 - count);
}

// A bitstream read backwards from its last byte. The 64-bit container holds
// the eight bytes from ptr on; consumed counts the bits taken from its top.
// Bits before the stream's first byte read as zeros, and taking them is an
// overflow that BitsLeft shows as negative. A stream shorter than eight
// bytes is read from a copy behind `fake` zero bits, in the caller's spare
// bytes: a reader that points at no part of itself can live in registers,
// where the output's stores cannot alias it.
struct BackBits {
    using Spare = uint8_t[8];

    const uint8_t* start = nullptr;
    const uint8_t* ptr = nullptr;
    uint64_t bits = 0;
    unsigned consumed = 0;
    unsigned fake = 0;

    // False when the stream is empty or its last byte holds no start marker.
    // spare must last as long as the reader is used.
    bool Init(const uint8_t* begin, size_t size, Spare& spare)
    {
        if (size == 0 || begin[size - 1] == 0)
            return false;
        consumed = 8 - HighBit(begin[size - 1]);
        if (size >= 8) {
            start = begin;
            ptr = begin + size - 8;
        } else {
            std::memset(spare, 0, sizeof spare);
            std::memcpy(spare + 8 - size, begin, size);
            start = ptr = spare;
            fake = static_cast<unsigned>(8 * (8 - size));
        }
        bits = Load64(ptr);
        return true;
    }
    void Reload()
    {
        const size_t step = std::min(static_cast<size_t>(consumed >> 3), static_cast<size_t>(ptr - start));
        ptr -= step;
        consumed -= static_cast<unsigned>(step * 8);
        bits = Load64(ptr);
    }
    // count <= 31. Past the stream's first byte (an overflow) the value is
    // of no use, as the stream is refused; before it, bits beyond the first
    // byte read as zeros.
    size_t Read(unsigned count)
    {
        const size_t value = TakeBits(bits, consumed & 63, count);
        consumed += count;
        return value;
    }
    size_t Peek(unsigned count) const // 0 < count <= 32, consumed < 64
    {
        return PeekBits(bits, consumed, count);
    }
    // Reload for a stream with at least consumed / 8 bytes in front of ptr.
    void ReloadFast()
    {
        ptr -= consumed >> 3;
        consumed &= 7;
        bits = Load64(ptr);
    }
    // After Reload: how many times the stream can go `bytes` back (at most 8) and still have them in front.
    size_t Rounds(size_t bytes) const { return static_cast<size_t>(ptr - start) / bytes; }
    int64_t BitsLeft() const
    {
        return 64 + 8 * static_cast<int64_t>(ptr - start) - static_cast<int64_t>(consumed) - fake;
    }
};

// A bitstream read forwards, lowest bit first, over [begin, end); past the
// end it reads zeros, and Overrun tells.
struct ForwardBits {
    const uint8_t* begin;
    const uint8_t* end;
    size_t pos = 0; // in bits

    uint32_t Peek(unsigned count) const // count <= 24
    {
        uint32_t value = 0;
        const size_t first = pos >> 3;
        const auto size = static_cast<size_t>(end - begin);
        if (first + 4 <= size)
            return (Load32(begin + first) >> (pos & 7)) & ((1u << count) - 1);
        for (size_t i = 0; i < 4 && first + i < size; ++i)
            value |= static_cast<uint32_t>(begin[first + i]) << (8 * i);
        return (value >> (pos & 7)) & ((1u << count) - 1);
    }
    void Skip(unsigned count) { pos += count; }
    size_t BytesUsed() const { return (pos + 7) >> 3; }
    bool Overrun() const { return BytesUsed() > static_cast<size_t>(end - begin); }
};

// --- FSE tables ---

struct FseCell {
    uint16_t next; // base of the next state
    uint8_t symbol;
    uint8_t bits; // bits read for the next state
};

// Reads a table description: normalized counts, -1 for "less than one".
// Returns the bytes used, 0 for bad data; symbols gets the count of symbols.
size_t ReadCounts(const uint8_t* begin, const uint8_t* end, unsigned maxLog, unsigned maxSymbol, int16_t* counts,
    unsigned& symbols, unsigned& log)
{
    ForwardBits in{begin, end};
    log = in.Peek(4) + 5;
    in.Skip(4);
    if (log > maxLog)
        return 0;
    int32_t remaining = (1 << log) + 1;
    int32_t threshold = 1 << log;
    unsigned bits = log + 1;
    unsigned symbol = 0;
    while (remaining > 1) {
        if (symbol > maxSymbol)
            return 0;
        const auto max = static_cast<uint32_t>(2 * threshold - 1 - remaining);
        uint32_t value = in.Peek(bits);
        if ((value & static_cast<uint32_t>(threshold - 1)) < max) {
            value &= static_cast<uint32_t>(threshold - 1);
            in.Skip(bits - 1);
        } else {
            if (value >= static_cast<uint32_t>(threshold))
                value -= max;
            in.Skip(bits);
        }
        const int32_t count = static_cast<int32_t>(value) - 1;
        counts[symbol++] = static_cast<int16_t>(count);
        remaining -= count < 0 ? 1 : count;
        if (count == 0) {
            // Zero counts: a 2-bit repeat of up to three more, again while it is 3.
            for (uint32_t repeat = 3; repeat == 3;) {
                repeat = in.Peek(2);
                in.Skip(2);
                if (symbol + repeat > maxSymbol + 1)
                    return 0;
                for (uint32_t i = 0; i < repeat; ++i)
                    counts[symbol++] = 0;
                if (in.Overrun())
                    return 0;
            }
        }
        while (remaining < threshold) {
            --bits;
            threshold >>= 1;
        }
        if (in.Overrun())
            return 0;
    }
    if (remaining != 1)
        return 0;
    symbols = symbol;
    return in.BytesUsed();
}

// Builds the 1 << log cells of an FSE table: spreads the symbols over them,
// then hands each cell's number, symbol, next state's base and bits to
// `make`. False when the counts do not fill the table.
template <typename MakeCell> bool BuildCells(const int16_t* counts, unsigned symbols, unsigned log, MakeCell make)
{
    const uint32_t size = 1u << log;
    uint8_t symbolAt[1 << kMaxLitLenLog];
    uint16_t next[256]; // the next state number of each symbol
    uint32_t high = size - 1; // cells from here up belong to the "less than one" symbols
    for (unsigned s = 0; s < symbols; ++s) {
        if (counts[s] == -1) {
            symbolAt[high--] = static_cast<uint8_t>(s);
            next[s] = 1;
        } else {
            next[s] = static_cast<uint16_t>(counts[s]);
        }
    }
    const uint32_t step = (size >> 1) + (size >> 3) + 3;
    uint32_t pos = 0;
    for (unsigned s = 0; s < symbols; ++s)
        for (int16_t i = 0; i < counts[s]; ++i) {
            symbolAt[pos] = static_cast<uint8_t>(s);
            do
                pos = (pos + step) & (size - 1);
            while (pos > high);
        }
    if (pos != 0)
        return false;
    for (uint32_t c = 0; c < size; ++c) {
        const uint8_t symbol = symbolAt[c];
        const uint32_t x = next[symbol]++;
        const unsigned bits = log - HighBit(x);
        make(c, symbol, static_cast<uint16_t>((x << bits) - size), static_cast<uint8_t>(bits));
    }
    return true;
}

// The FSE table of a description: each cell's symbol and its next state's base and bits.
bool BuildFse(const int16_t* counts, unsigned symbols, unsigned log, FseCell* cells)
{
    return BuildCells(counts, symbols, log, [cells](uint32_t c, uint8_t symbol, uint16_t nextBase, uint8_t bits) {
        cells[c] = {nextBase, symbol, bits};
    });
}

// A cell of a sequence table with its code's value folded in.
struct SeqCell {
    uint32_t base; // the code's baseline (offsets: 1 << code)
    uint16_t next;
    uint8_t bits; // for the next state
    uint8_t extra; // extra bits of the value
};

struct SeqTable {
    SeqCell cells[1 << kMaxLitLenLog];
    unsigned log = 0;
};

// The three kinds of sequence codes: their values, the predefined counts.
struct CodeKind {
    unsigned maxCode;
    unsigned maxLog;
    unsigned defaultLog;
    const int16_t* defaultCounts;
    unsigned defaultSymbols;
    const uint32_t* base; // the value of each code, and its extra bits
    const uint8_t* extra;
};

constexpr uint32_t kLitLenBase[36] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28, 32,
    40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t kLitLenExtra[36]
    = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kMatchLenBase[53] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39, 41, 43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099,
    8195, 16387, 32771, 65539};
constexpr uint8_t kMatchLenExtra[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kOffsetBase[32]
    = {1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4, 1u << 5, 1u << 6, 1u << 7, 1u << 8, 1u << 9, 1u << 10, 1u << 11,
        1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22,
        1u << 23, 1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};
constexpr uint8_t kOffsetExtra[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int16_t kLitLenDefault[36]
    = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t kMatchLenDefault[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr int16_t kOffsetDefault[29]
    = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

const CodeKind kLitLen{kMaxLitLenCode, kMaxLitLenLog, 6, kLitLenDefault, 36, kLitLenBase, kLitLenExtra};
const CodeKind kMatchLen{kMaxMatchLenCode, kMaxMatchLenLog, 6, kMatchLenDefault, 53, kMatchLenBase, kMatchLenExtra};
const CodeKind kOffset{kMaxOffsetCode, kMaxOffsetLog, 5, kOffsetDefault, 29, kOffsetBase, kOffsetExtra};

bool BuildSeqTable(const CodeKind& kind, const int16_t* counts, unsigned symbols, unsigned log, SeqTable& table)
{
    if (!BuildCells(counts, symbols, log, [&](uint32_t c, uint8_t symbol, uint16_t nextBase, uint8_t bits) {
            table.cells[c] = {kind.base[symbol], nextBase, bits, kind.extra[symbol]};
        }))
        return false;
    table.log = log;
    return true;
}

// The predefined tables of literal lengths, offsets and match lengths, built on first use.
const SeqTable* PredefinedTables()
{
    static const struct Tables {
        SeqTable table[3];
        Tables()
        {
            const CodeKind* kinds[3] = {&kLitLen, &kOffset, &kMatchLen};
            for (int k = 0; k < 3; ++k)
                BuildSeqTable(*kinds[k], kinds[k]->defaultCounts, kinds[k]->defaultSymbols, kinds[k]->defaultLog,
                    table[k]);
        }
    } tables;
    return tables.table;
}

void BuildSingleSymbol(const CodeKind& kind, unsigned code, SeqTable& table)
{
    table.cells[0] = {kind.base[code], 0, 0, kind.extra[code]};
    table.log = 0;
}

// --- The decoder ---

struct HuffmanCell {
    uint8_t symbol;
    uint8_t bits;
};
static_assert(sizeof(HuffmanCell) == 2);

// What one entry allocates besides the window: the block read whole, its
// literals, the tables.
struct Workspace {
    uint8_t block[kMaxBlockSize + kCopySlack];
    uint8_t literals[kMaxBlockSize + kCopySlack];
    HuffmanCell huffman[1 << kMaxHuffmanBits];
    unsigned huffmanBits = 0; // 0: no table yet in this frame
    SeqTable own[3];
    const SeqTable* tables[3] = {}; // literal length, offset, match length; null: none yet in this frame
    uint32_t repeat[3] = {};
    Xxh64 hash;
};

struct Frame {
    uint64_t windowSize = 0;
    uint64_t contentSize = 0;
    bool contentSizeKnown = false;
    bool checksum = false;
    uint32_t blockMax = 0;
    uint64_t produced = 0;
};

class Decoder {
public:
    explicit Decoder(DecoderState& state)
        : m_state(state)
    { }
    int32_t Run();

private:
    int32_t DecodeFrame();
    int32_t ReadFrameHeader(Frame& frame);
    int32_t PrepareBuffer(const Frame& frame);
    int32_t DecodeBlocks(Frame& frame);
    int32_t SkipFrame();
    bool MoreFrames();
    int32_t Take(uint8_t* target, size_t count);
    int32_t Skip(uint64_t count);
    int32_t InputFailure() const { return m_state.aborted ? ZipAborted : ZipReadError; }
    void MakeRoom();
    int32_t Flush(Frame& frame);

    int32_t CompressedBlock(size_t size, const Frame& frame);
    int32_t ReadLiterals(const uint8_t*& p, const uint8_t* end, size_t& count);
    int32_t ReadHuffmanTable(const uint8_t*& p, const uint8_t* end);
    int32_t DecodeHuffman(const uint8_t* p, size_t size, size_t count, bool fourStreams);
    int32_t ReadSequenceTables(const uint8_t*& p, const uint8_t* end);
    int32_t ExecuteSequences(const uint8_t* p, const uint8_t* end, size_t sequences, size_t literals,
        const Frame& frame);

    DecoderState& m_state;
    std::unique_ptr<Workspace> m_work;
    std::unique_ptr<uint8_t[]> m_owned; // the window buffer when the state's decode buffer is too small
    uint8_t* m_buffer = nullptr;
    size_t m_ownedSize = 0;
    size_t m_capacity = 0; // bytes of m_buffer that hold output (kCopySlack more behind)
    size_t m_history = 0; // what the window keeps when it moves down
    size_t m_pos = 0; // next output byte
    size_t m_flushed = 0; // output up to here has left
};

// The bytes of the entry taken so far.
int64_t Taken(const DecoderState& s)
{
    return s.inputLoaded - (s.inputLast + 1 - s.inputPos);
}

// Whether count more bytes lie inside an entry of known compressed size: a
// frame cut short must not run on into what follows the entry.
bool WithinEntry(const DecoderState& s, uint64_t count)
{
    const int64_t left = s.inputSize - Taken(s);
    return s.inputSize == kSizeUnknown || (left >= 0 && count <= static_cast<uint64_t>(left));
}

int32_t Decoder::Take(uint8_t* target, size_t count)
{
    if (!WithinEntry(m_state, count))
        return ZipReadError;
    while (count > 0) {
        if (m_state.inputPos > m_state.inputLast) {
            m_state.RefillInput();
            if (m_state.inputExhausted || m_state.aborted)
                return InputFailure();
        }
        const size_t piece = std::min(count, static_cast<size_t>(m_state.inputLast + 1 - m_state.inputPos));
        std::memcpy(target, m_state.inputBuffer + m_state.inputPos, piece);
        m_state.inputPos += static_cast<int32_t>(piece);
        target += piece;
        count -= piece;
    }
    return ZipOk;
}

int32_t Decoder::Skip(uint64_t count)
{
    if (!WithinEntry(m_state, count))
        return ZipReadError;
    while (count > 0) {
        if (m_state.inputPos > m_state.inputLast) {
            m_state.RefillInput();
            if (m_state.inputExhausted || m_state.aborted)
                return InputFailure();
        }
        const auto piece = static_cast<int32_t>(
            std::min(count, static_cast<uint64_t>(m_state.inputLast + 1 - m_state.inputPos)));
        m_state.inputPos += piece;
        count -= static_cast<uint64_t>(piece);
    }
    return ZipOk;
}

int32_t Decoder::ReadFrameHeader(Frame& frame)
{
    uint8_t descriptor;
    if (const int32_t result = Take(&descriptor, 1))
        return result;
    const unsigned sizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    if (descriptor & 0x08)
        return ZipBadData; // reserved bit
    frame.checksum = (descriptor & 0x04) != 0;
    static constexpr size_t kIdBytes[4] = {0, 1, 2, 4};
    static constexpr size_t kSizeBytes[4] = {0, 2, 4, 8};
    const size_t idBytes = kIdBytes[descriptor & 3];
    const size_t sizeBytes = sizeFlag == 0 && singleSegment ? 1 : kSizeBytes[sizeFlag];
    uint8_t fields[1 + 4 + 8];
    const size_t length = (singleSegment ? 0 : 1) + idBytes + sizeBytes;
    if (const int32_t result = Take(fields, length))
        return result;
    const uint8_t* p = fields;
    if (!singleSegment) {
        const unsigned exponent = *p >> 3;
        const uint64_t base = uint64_t{1} << (10 + exponent);
        frame.windowSize = base + (base / 8) * (*p & 7);
        ++p;
    }
    uint32_t dictionary = 0;
    for (size_t i = 0; i < idBytes; ++i)
        dictionary |= static_cast<uint32_t>(*p++) << (8 * i);
    if (dictionary != 0)
        return ZipUnsupported; // made with a dictionary, which the archive does not carry
    frame.contentSizeKnown = sizeBytes > 0;
    frame.contentSize = 0;
    for (size_t i = 0; i < sizeBytes; ++i)
        frame.contentSize |= static_cast<uint64_t>(*p++) << (8 * i);
    if (sizeBytes == 2)
        frame.contentSize += 256;
    if (singleSegment)
        frame.windowSize = frame.contentSize;
    if (frame.windowSize > static_cast<uint64_t>(kDecoderMemoryLimit))
        return ZipMemoryLimit;
    frame.blockMax = static_cast<uint32_t>(std::min<uint64_t>(frame.windowSize, kMaxBlockSize));
    return ZipOk;
}

// Sizes the window buffer for the frame. The state's decode buffer serves
// where it is large enough; a larger buffer is allocated only when the frame
// needs more than the one the entry already has.
int32_t Decoder::PrepareBuffer(const Frame& frame)
{
    size_t needed;
    if (frame.contentSizeKnown && frame.contentSize <= frame.windowSize + kMaxDecodeAhead) {
        // The whole content fits: nothing ever moves.
        m_history = static_cast<size_t>(std::min(frame.contentSize, frame.windowSize));
        needed = static_cast<size_t>(frame.contentSize);
    } else {
        m_history = static_cast<size_t>(frame.windowSize);
        needed = static_cast<size_t>(
            frame.windowSize + std::max<uint64_t>(frame.blockMax, std::min(frame.windowSize, kMaxDecodeAhead)));
    }
    m_pos = 0;
    m_flushed = 0;
    if (m_owned && needed <= m_ownedSize) {
        m_buffer = m_owned.get();
        m_capacity = m_ownedSize;
    } else if (needed + kCopySlack <= static_cast<size_t>(DecodeBufferSize)) {
        m_buffer = m_state.window;
        m_capacity = DecodeBufferSize - kCopySlack;
    } else {
        m_owned.reset();
        m_owned.reset(new (std::nothrow) uint8_t[needed + kCopySlack]);
        if (!m_owned)
            return ZipMemoryLimit;
        m_buffer = m_owned.get();
        m_capacity = m_ownedSize = needed;
    }
    return ZipOk;
}

// Moves the window down when the next block might not fit behind it.
void Decoder::MakeRoom()
{
    if (m_capacity - m_pos >= kMaxBlockSize || m_pos <= m_history)
        return;
    std::memmove(m_buffer, m_buffer + m_pos - m_history, m_history);
    m_pos = m_history;
    m_flushed = m_pos;
}

int32_t Decoder::Flush(Frame& frame)
{
    const size_t count = m_pos - m_flushed;
    frame.produced += count;
    if (frame.contentSizeKnown && frame.produced > frame.contentSize)
        return ZipBadData;
    if (frame.checksum)
        m_work->hash.Update(m_buffer + m_flushed, count);
    while (m_flushed < m_pos) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(m_pos - m_flushed, WindowSize));
        if (!m_state.FlushBytes(m_buffer + m_flushed, piece))
            return ZipWriteError;
        m_flushed += static_cast<size_t>(piece);
    }
    return m_state.aborted ? ZipAborted : ZipOk;
}

int32_t Decoder::DecodeBlocks(Frame& frame)
{
    for (bool last = false; !last;) {
        uint8_t header[3];
        if (const int32_t result = Take(header, 3))
            return result;
        const uint32_t value = header[0] | header[1] << 8 | header[2] << 16;
        last = (value & 1) != 0;
        const uint32_t type = (value >> 1) & 3;
        const uint32_t size = value >> 3;
        // The output position in this frame must also hold the block: the
        // window moved down, or the content size (when it bounds the
        // buffer) was a lie, which the size check below catches.
        MakeRoom();
        const size_t room = std::min<size_t>(frame.blockMax, m_capacity - m_pos);
        int32_t result = ZipOk;
        switch (type) {
        case 0: // raw
            if (size > room)
                return ZipBadData;
            result = Take(m_buffer + m_pos, size);
            m_pos += size;
            break;
        case 1: { // RLE
            if (size > room)
                return ZipBadData;
            uint8_t byte;
            result = Take(&byte, 1);
            std::memset(m_buffer + m_pos, byte, size);
            m_pos += size;
            break;
        }
        case 2: // compressed
            if (size > frame.blockMax)
                return ZipBadData;
            result = Take(m_work->block, size);
            if (result == ZipOk)
                result = CompressedBlock(size, frame);
            break;
        default:
            return ZipBadData; // reserved block type
        }
        if (result == ZipOk)
            result = Flush(frame);
        if (result != ZipOk)
            return result;
    }
    return ZipOk;
}

int32_t Decoder::DecodeFrame()
{
    Frame frame;
    if (const int32_t result = ReadFrameHeader(frame))
        return result;
    if (const int32_t result = PrepareBuffer(frame))
        return result;
    Workspace& work = *m_work;
    work.huffmanBits = 0;
    std::fill(std::begin(work.tables), std::end(work.tables), nullptr);
    work.repeat[0] = 1;
    work.repeat[1] = 4;
    work.repeat[2] = 8;
    work.hash.Reset();
    if (const int32_t result = DecodeBlocks(frame))
        return result;
    if (frame.contentSizeKnown && frame.produced != frame.contentSize)
        return ZipBadData;
    if (!frame.checksum)
        return ZipOk;
    uint8_t stored[4];
    if (const int32_t result = Take(stored, 4))
        return result;
    return Load32(stored) == static_cast<uint32_t>(work.hash.Digest()) ? ZipOk : ZipBadData;
}

int32_t Decoder::SkipFrame()
{
    uint8_t size[4];
    if (const int32_t result = Take(size, 4))
        return result;
    return Skip(Load32(size));
}

// Whether another frame follows. An entry of known size ends with its data;
// one whose sizes follow it (a data descriptor) ends where no frame's magic
// comes next, which is left unread for the descriptor.
bool Decoder::MoreFrames()
{
    DecoderState& s = m_state;
    if (s.inputSize != kSizeUnknown)
        return Taken(s) < s.inputSize;
    if (s.inputLast + 1 - s.inputPos < 4)
        s.LoadAhead();
    if (s.inputLast + 1 - s.inputPos < 4)
        return false;
    const uint32_t magic = Load32(s.inputBuffer + s.inputPos);
    return magic == kFrameMagic || (magic & kSkippableMask) == kSkippableMagic;
}

int32_t Decoder::Run()
{
    m_work.reset(new (std::nothrow) Workspace);
    if (!m_work)
        return ZipMemoryLimit;
    do {
        uint8_t magic[4];
        if (const int32_t result = Take(magic, 4))
            return result;
        const uint32_t value = Load32(magic);
        int32_t result = ZipBadData;
        if (value == kFrameMagic)
            result = DecodeFrame();
        else if ((value & kSkippableMask) == kSkippableMagic)
            result = SkipFrame();
        if (result != ZipOk)
            return result;
    } while (MoreFrames());
    return ZipOk;
}

// --- Compressed blocks ---

int32_t Decoder::CompressedBlock(size_t size, const Frame& frame)
{
    const uint8_t* p = m_work->block;
    const uint8_t* const end = p + size;
    size_t literals = 0;
    if (const int32_t result = ReadLiterals(p, end, literals))
        return result;
    if (p >= end)
        return ZipBadData; // no sequences header
    size_t sequences = *p++;
    if (sequences >= 128) {
        if (p >= end)
            return ZipBadData;
        if (sequences == 255) {
            if (end - p < 2)
                return ZipBadData;
            sequences = p[0] + (p[1] << 8) + 0x7F00;
            p += 2;
        } else {
            sequences = ((sequences - 128) << 8) + *p++;
        }
    }
    if (sequences > 0)
        if (const int32_t result = ReadSequenceTables(p, end))
            return result;
    return ExecuteSequences(p, end, sequences, literals, frame);
}

int32_t Decoder::ReadLiterals(const uint8_t*& p, const uint8_t* end, size_t& count)
{
    if (p >= end)
        return ZipBadData;
    const unsigned type = p[0] & 3;
    const unsigned format = (p[0] >> 2) & 3;
    if (type < 2) {
        // Raw or RLE: 5, 12 or 20 bits of size.
        size_t headerBytes = format == 1 ? 2 : format == 3 ? 3 : 1;
        if (static_cast<size_t>(end - p) < headerBytes)
            return ZipBadData;
        if (headerBytes == 1)
            count = p[0] >> 3;
        else if (headerBytes == 2)
            count = (p[0] >> 4) + (p[1] << 4);
        else
            count = (p[0] >> 4) + (p[1] << 4) + (p[2] << 12);
        p += headerBytes;
        if (count > kMaxBlockSize)
            return ZipBadData;
        if (type == 0) {
            if (static_cast<size_t>(end - p) < count)
                return ZipBadData;
            std::memcpy(m_work->literals, p, count);
            p += count;
        } else {
            if (p >= end)
                return ZipBadData;
            std::memset(m_work->literals, *p++, count);
        }
        return ZipOk;
    }
    // Huffman-coded, with a table (2) or the previous one (3): sizes of 10,
    // 14 or 18 bits each, one stream for format 0, four otherwise.
    static constexpr size_t kHeaderBytes[4] = {3, 3, 4, 5};
    static constexpr unsigned kSizeBits[4] = {10, 10, 14, 18};
    const size_t headerBytes = kHeaderBytes[format];
    if (static_cast<size_t>(end - p) < headerBytes)
        return ZipBadData;
    uint64_t fields = 0;
    for (size_t i = 0; i < headerBytes; ++i)
        fields |= static_cast<uint64_t>(p[i]) << (8 * i);
    p += headerBytes;
    const unsigned bits = kSizeBits[format];
    count = static_cast<size_t>((fields >> 4) & ((1u << bits) - 1));
    size_t compressed = static_cast<size_t>((fields >> (4 + bits)) & ((1u << bits) - 1));
    if (count > kMaxBlockSize || compressed > static_cast<size_t>(end - p))
        return ZipBadData;
    const uint8_t* const streamsEnd = p + compressed;
    if (type == 2) {
        if (const int32_t result = ReadHuffmanTable(p, streamsEnd))
            return result;
    } else if (m_work->huffmanBits == 0) {
        return ZipBadData; // repeats a table never sent
    }
    const int32_t result = DecodeHuffman(p, static_cast<size_t>(streamsEnd - p), count, format != 0);
    p = streamsEnd;
    return result;
}

// Fills count cells (a power of two) with one symbol, four cells a store where there are four.
void FillCells(HuffmanCell* cells, uint32_t count, uint8_t symbol, uint8_t bits)
{
    const HuffmanCell cell{symbol, bits};
    if (count < 4) {
        std::fill_n(cells, count, cell);
        return;
    }
    uint16_t unit;
    std::memcpy(&unit, &cell, sizeof unit);
    const uint64_t four = unit * 0x0001000100010001u;
    for (uint32_t i = 0; i < count; i += 4)
        std::memcpy(cells + i, &four, sizeof four);
}

int32_t Decoder::ReadHuffmanTable(const uint8_t*& p, const uint8_t* end)
{
    if (p >= end)
        return ZipBadData;
    const unsigned header = *p++;
    uint8_t weights[258]; // room for the two symbols the last turn adds
    unsigned count = 0;
    if (header >= 128) {
        count = header - 127;
        const size_t bytes = (count + 1) / 2;
        if (static_cast<size_t>(end - p) < bytes)
            return ZipBadData;
        for (unsigned i = 0; i < count; ++i)
            weights[i] = static_cast<uint8_t>(i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15);
        p += bytes;
    } else {
        // FSE-coded weights, two states taking turns on one stream.
        if (header == 0 || static_cast<size_t>(end - p) < header)
            return ZipBadData;
        const uint8_t* const weightsEnd = p + header;
        int16_t counts[256];
        unsigned symbols = 0, log = 0;
        const size_t used = ReadCounts(p, weightsEnd, kMaxWeightLog, kMaxHuffmanBits, counts, symbols, log);
        if (used == 0)
            return ZipBadData;
        FseCell cells[1 << kMaxWeightLog];
        if (!BuildFse(counts, symbols, log, cells))
            return ZipBadData;
        BackBits::Spare spare;
        BackBits in;
        if (!in.Init(p + used, static_cast<size_t>(weightsEnd - p - used), spare))
            return ZipBadData;
        // One weight from state, which then moves on; true when that used
        // the stream up, and the other state's symbol was the last.
        const auto decode = [&](unsigned& state, unsigned other) {
            const FseCell cell = cells[state];
            weights[count++] = cell.symbol;
            in.Reload();
            state = cell.next + static_cast<unsigned>(in.Read(cell.bits));
            if (in.BitsLeft() >= 0)
                return false;
            weights[count++] = cells[other].symbol;
            return true;
        };
        auto even = static_cast<unsigned>(in.Read(log));
        auto odd = static_cast<unsigned>(in.Read(log));
        for (;;) {
            if (count > 254)
                return ZipBadData;
            if (decode(even, odd) || decode(odd, even))
                break;
        }
        p = weightsEnd;
    }
    if (count > 255)
        return ZipBadData; // the last symbol's weight is implied: at most 256 symbols
    // The last symbol's weight makes the total a power of two. Codes of the
    // lowest weight (the longest) come first, symbols in order within a
    // weight: start[w + 1] first counts the cells of weight w.
    uint32_t total = 0;
    uint32_t start[kMaxHuffmanBits + 2] = {};
    for (unsigned i = 0; i < count; ++i) {
        const unsigned w = weights[i];
        if (w > kMaxHuffmanBits)
            return ZipBadData;
        if (w > 0) {
            total += 1u << (w - 1);
            start[w + 1] += 1u << (w - 1);
        }
    }
    if (total == 0)
        return ZipBadData;
    const unsigned maxBits = HighBit(total) + 1;
    const uint32_t rest = (1u << maxBits) - total;
    if (maxBits > kMaxHuffmanBits || (rest & (rest - 1)) != 0)
        return ZipBadData;
    const unsigned last = HighBit(rest) + 1;
    weights[count++] = static_cast<uint8_t>(last);
    start[last + 1] += rest;
    for (unsigned w = 2; w <= kMaxHuffmanBits + 1; ++w)
        start[w] += start[w - 1];
    HuffmanCell* const table = m_work->huffman;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned w = weights[s];
        if (w == 0)
            continue;
        FillCells(table + start[w], 1u << (w - 1), static_cast<uint8_t>(s), static_cast<uint8_t>(maxBits + 1 - w));
        start[w] += 1u << (w - 1);
    }
    m_work->huffmanBits = maxBits;
    return ZipOk;
}

// The fast Huffman loops decode this many symbols of a stream per reload:
// with at most 7 bits consumed after a reload, they fit in the 64 bits, and a
// reload moves back at most kRoundBytes.
constexpr unsigned kSymbolsPerRound = 5;
constexpr size_t kRoundBytes = (7 + kSymbolsPerRound * kMaxHuffmanBits) / 8;
static_assert(7 + kSymbolsPerRound * kMaxHuffmanBits <= 64);

// A stream's reader in the fast loops, held in locals: the symbol stores
// could alias a BackBits' members, which would then go through memory after
// every symbol.
struct HuffmanLane {
    const uint8_t* ptr;
    uint64_t bits;
    unsigned consumed;
    uint8_t* out;

    HuffmanLane(const BackBits& in, uint8_t* at)
        : ptr(in.ptr)
        , bits(in.bits)
        , consumed(in.consumed)
        , out(at)
    { }
    void Decode(const HuffmanCell* table, unsigned maxBits)
    {
        const HuffmanCell cell = table[PeekBits(bits, consumed, maxBits)];
        *out++ = cell.symbol;
        consumed += cell.bits;
    }
    void Reload() // with at least consumed / 8 bytes in front of ptr
    {
        ptr -= consumed >> 3;
        consumed &= 7;
        bits = Load64(ptr);
    }
    uint8_t* Store(BackBits& in) const
    {
        in.ptr = ptr;
        in.bits = bits;
        in.consumed = consumed;
        return out;
    }
};

// Decodes the symbols of one stream into [out, end); false when the stream
// is not used up exactly.
bool DecodeStream(BackBits& in, const HuffmanCell* table, unsigned maxBits, uint8_t* out, uint8_t* const end)
{
    in.Reload();
    HuffmanLane lane(in, out);
    for (size_t rounds = std::min(in.Rounds(kRoundBytes), static_cast<size_t>(end - out) / kSymbolsPerRound);
         rounds > 0; --rounds) {
        for (unsigned k = 0; k < kSymbolsPerRound; ++k)
            lane.Decode(table, maxBits);
        lane.Reload();
    }
    for (out = lane.Store(in); out < end; in.Reload()) {
        if (in.consumed >= 64)
            return false;
        const HuffmanCell cell = table[in.Peek(maxBits)];
        *out++ = cell.symbol;
        in.consumed += cell.bits;
    }
    in.Reload();
    return in.BitsLeft() == 0;
}

int32_t Decoder::DecodeHuffman(const uint8_t* p, size_t size, size_t count, bool fourStreams)
{
    const HuffmanCell* const table = m_work->huffman;
    const unsigned maxBits = m_work->huffmanBits;
    uint8_t* const out = m_work->literals;
    if (!fourStreams) {
        BackBits::Spare spare;
        BackBits in;
        return in.Init(p, size, spare) && DecodeStream(in, table, maxBits, out, out + count) ? ZipOk : ZipBadData;
    }
    if (size < 6)
        return ZipBadData;
    size_t sizes[4] = {static_cast<size_t>(p[0] | p[1] << 8), static_cast<size_t>(p[2] | p[3] << 8),
        static_cast<size_t>(p[4] | p[5] << 8), 0};
    const size_t given = sizes[0] + sizes[1] + sizes[2];
    if (given > size - 6)
        return ZipBadData;
    sizes[3] = size - 6 - given;
    const size_t segment = (count + 3) / 4;
    if (3 * segment > count)
        return ZipBadData;
    BackBits::Spare spare[4];
    BackBits in[4];
    const uint8_t* stream = p + 6;
    for (int i = 0; i < 4; ++i) {
        if (!in[i].Init(stream, sizes[i], spare[i]))
            return ZipBadData;
        stream += sizes[i];
    }
    uint8_t* ends[4] = {out + segment, out + 2 * segment, out + 3 * segment, out + count};
    uint8_t* pos[4] = {out, out + segment, out + 2 * segment, out + 3 * segment};
    // The four streams in step, as long as each has the input and the room for its rounds.
    for (;;) {
        size_t rounds = segment / kSymbolsPerRound;
        for (int i = 0; i < 4; ++i) {
            in[i].Reload();
            rounds = std::min({rounds, in[i].Rounds(kRoundBytes),
                static_cast<size_t>(ends[i] - pos[i]) / kSymbolsPerRound});
        }
        if (rounds == 0)
            break;
        HuffmanLane a(in[0], pos[0]), b(in[1], pos[1]), c(in[2], pos[2]), d(in[3], pos[3]);
        for (; rounds > 0; --rounds) {
            for (unsigned k = 0; k < kSymbolsPerRound; ++k) {
                a.Decode(table, maxBits);
                b.Decode(table, maxBits);
                c.Decode(table, maxBits);
                d.Decode(table, maxBits);
            }
            a.Reload();
            b.Reload();
            c.Reload();
            d.Reload();
        }
        pos[0] = a.Store(in[0]);
        pos[1] = b.Store(in[1]);
        pos[2] = c.Store(in[2]);
        pos[3] = d.Store(in[3]);
    }
    for (int i = 0; i < 4; ++i)
        if (!DecodeStream(in[i], table, maxBits, pos[i], ends[i]))
            return ZipBadData;
    return ZipOk;
}

int32_t Decoder::ReadSequenceTables(const uint8_t*& p, const uint8_t* end)
{
    if (p >= end)
        return ZipBadData;
    const unsigned modes = *p++;
    if (modes & 3)
        return ZipBadData; // reserved bits
    const CodeKind* kinds[3] = {&kLitLen, &kOffset, &kMatchLen};
    for (int k = 0; k < 3; ++k) {
        const CodeKind& kind = *kinds[k];
        switch ((modes >> (6 - 2 * k)) & 3) {
        case 0:
            m_work->tables[k] = &PredefinedTables()[k];
            break;
        case 1:
            if (p >= end || *p > kind.maxCode)
                return ZipBadData;
            BuildSingleSymbol(kind, *p++, m_work->own[k]);
            m_work->tables[k] = &m_work->own[k];
            break;
        case 2: {
            int16_t counts[256];
            unsigned symbols = 0, log = 0;
            const size_t used = ReadCounts(p, end, kind.maxLog, kind.maxCode, counts, symbols, log);
            if (used == 0 || !BuildSeqTable(kind, counts, symbols, log, m_work->own[k]))
                return ZipBadData;
            p += used;
            m_work->tables[k] = &m_work->own[k];
            break;
        }
        default:
            if (!m_work->tables[k])
                return ZipBadData; // repeats a table never sent
        }
    }
    return ZipOk;
}

// Copies count bytes in 16-byte units; may write up to 15 bytes beyond.
inline void WildCopy16(uint8_t* target, const uint8_t* source, size_t count)
{
    uint8_t* const end = target + count;
    do {
        std::memcpy(target, source, 16);
        target += 16;
        source += 16;
    } while (target < end);
}

// Copies in 8-byte units from distance bytes back (at least 8); may write up to 7 bytes beyond.
inline void WildCopy8(uint8_t* target, size_t distance, size_t count)
{
    uint8_t* const end = target + count;
    do {
        std::memcpy(target, target - distance, 8);
        target += 8;
    } while (target < end);
}

// Copies a match of length bytes (at least 3) from offset bytes back; may
// write up to 31 bytes beyond. Units of 32 bytes where the offset allows:
// fewer round trips, and a unit's load then seldom meets the store of the
// one just before it, which the processor cannot forward (text decodes
// about 8 % faster than with 16). An offset below 8 repeats a pattern: its
// first 8 bytes go one by one, then the copy goes on in 8-byte units from a
// multiple of the offset back that is at least 8.
inline void CopyMatch(uint8_t* target, size_t offset, size_t length)
{
    if (offset >= 32) {
        const uint8_t* source = target - offset;
        uint8_t* const end = target + length;
        do {
            std::memcpy(target, source, 32);
            target += 32;
            source += 32;
        } while (target < end);
    } else if (offset >= 16) {
        WildCopy16(target, target - offset, length);
    } else if (offset >= 8) {
        WildCopy8(target, offset, length);
    } else {
        static constexpr uint8_t kSpread[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        for (int i = 0; i < 8; ++i)
            target[i] = target[i - static_cast<ptrdiff_t>(offset)];
        if (length > 8)
            WildCopy8(target + 8, kSpread[offset], length - 8);
    }
}

int32_t Decoder::ExecuteSequences(
    const uint8_t* p, const uint8_t* end, size_t sequences, size_t literals, const Frame& frame)
{
    uint8_t* const base = m_buffer;
    uint8_t* out = m_buffer + m_pos;
    uint8_t* const limit = out + std::min<size_t>(frame.blockMax, m_capacity - m_pos);
    const uint8_t* lit = m_work->literals;
    const uint8_t* const litEnd = lit + literals;
    const size_t window = static_cast<size_t>(std::min<uint64_t>(frame.windowSize, SIZE_MAX));
    if (sequences == 0) {
        if (p != end)
            return ZipBadData;
    } else {
        BackBits::Spare spare;
        BackBits in;
        if (!in.Init(p, static_cast<size_t>(end - p), spare))
            return ZipBadData;
        const SeqCell* const ll = m_work->tables[0]->cells;
        const SeqCell* const of = m_work->tables[1]->cells;
        const SeqCell* const ml = m_work->tables[2]->cells;
        auto llState = static_cast<uint32_t>(in.Read(m_work->tables[0]->log));
        auto ofState = static_cast<uint32_t>(in.Read(m_work->tables[1]->log));
        auto mlState = static_cast<uint32_t>(in.Read(m_work->tables[2]->log));
        // The repeat offsets in locals: the output stores could alias the workspace's.
        uint32_t rep0 = m_work->repeat[0], rep1 = m_work->repeat[1], rep2 = m_work->repeat[2];
        for (size_t n = sequences; n > 0; --n) {
            in.Reload();
            const SeqCell l = ll[llState], o = of[ofState], m = ml[mlState];
            uint32_t offset = o.base + static_cast<uint32_t>(in.Read(o.extra));
            const size_t matchLength = m.base + static_cast<size_t>(in.Read(m.extra));
            // After a reload at least 57 bits are there; the state bits take up to 26.
            if (unsigned{o.extra} + m.extra + l.extra > 57 - (kMaxLitLenLog + kMaxMatchLenLog + kMaxOffsetLog))
                in.Reload();
            const size_t literalLength = l.base + static_cast<size_t>(in.Read(l.extra));
            if (n > 1) {
                llState = l.next + static_cast<uint32_t>(in.Read(l.bits));
                mlState = m.next + static_cast<uint32_t>(in.Read(m.bits));
                ofState = o.next + static_cast<uint32_t>(in.Read(o.bits));
            }
            // Offset values 1 to 3 name a repeat offset, shifted by one when
            // no literals come first.
            if (offset > 3) {
                rep2 = rep1;
                rep1 = rep0;
                rep0 = offset - 3;
            } else {
                const uint32_t index = offset - 1 + (literalLength == 0 ? 1 : 0);
                if (index == 1) {
                    std::swap(rep0, rep1);
                } else if (index > 1) {
                    const uint32_t taken = index == 2 ? rep2 : rep0 - 1;
                    rep2 = rep1;
                    rep1 = rep0;
                    rep0 = taken;
                }
            }
            offset = rep0;
            if (literalLength > static_cast<size_t>(litEnd - lit)
                || literalLength + matchLength > static_cast<size_t>(limit - out))
                return ZipBadData;
            WildCopy16(out, lit, literalLength);
            out += literalLength;
            lit += literalLength;
            if (offset == 0 || offset > static_cast<size_t>(out - base) || offset > window)
                return ZipBadData; // beyond the window or the frame's start
            CopyMatch(out, offset, matchLength);
            out += matchLength;
        }
        in.Reload();
        if (in.BitsLeft() != 0)
            return ZipBadData;
        m_work->repeat[0] = rep0;
        m_work->repeat[1] = rep1;
        m_work->repeat[2] = rep2;
    }
    const auto rest = static_cast<size_t>(litEnd - lit);
    if (rest > static_cast<size_t>(limit - out))
        return ZipBadData;
    std::memcpy(out, lit, rest);
    out += rest;
    m_pos = static_cast<size_t>(out - base);
    return ZipOk;
}

} // namespace
} // namespace zstd

int32_t Unzstd(DecoderState& state)
{
    zstd::Decoder decoder(state);
    return decoder.Run();
}
