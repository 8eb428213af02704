// bzip2 decoder for ZIP method 12.
//
// Format notes. A stream is "BZh" and a level '1'-'9' (blocks of at most
// level * 100000 bytes), then blocks, each behind the 48-bit magic
// 0x314159265359, then the end magic 0x177245385090 and the CRC of the whole
// stream, padded to a byte. All fields are read most significant bit first.
// A block holds its CRC, a "randomised" bit (old encoders), the position of
// the original rotation among the sorted ones, the map of the byte values
// used, two to six Huffman code sets, the selector of a set for every 50
// symbols (move-to-front coded) and the symbols: move-to-front indexes, runs
// of the front byte in a bijective base 2 (RUNA 1, RUNB 2 times the digit's
// weight) and the end of the block. Undone, they give the last column of the
// sorted rotations (the Burrows-Wheeler transform); its inverse gives the
// block, in which four equal bytes are followed by a count of further
// repeats. The block CRC is over the bytes after that last step; the stream
// CRC is each block CRC folded in by a rotation to the left. The stream may
// be followed by another one (the output of parallel compressors).
//
// Shape: a per-entry workspace (the transform vectors and the block, sized by
// the largest level seen and by the entry's size where it is known), a bit
// reader over the state's input buffer, then one function per step of a
// block: the tables, the symbols into the transform vector, its inverse into
// the block bytes, and the run expansion into output pieces with the CRC.
#include "DecoderState.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace bzip2 {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr int32_t kLevelBytes = 100000;
constexpr int kMinGroups = 2;
constexpr int kMaxGroups = 6;
constexpr int kGroupSymbols = 50;
constexpr int kMaxCodeLength = 20;
constexpr int kMaxAlphabet = 258; // 256 byte values less one, RUNA, RUNB and the end
// More selectors than a 900000-byte block can use may be sent; those are
// read and dropped.
constexpr int kMaxSelectors = (9 * kLevelBytes + kGroupSymbols - 1) / kGroupSymbols + 1;
// Codes up to this length decode in one lookup; longer ones continue in the
// canonical order.
constexpr int kLookupBits = 10;
// The run weight at which a run is longer than any block.
constexpr int kMaxRunShift = 20;

// The CRC of bzip2: polynomial 0x04C11DB7 shifted left (not reflected), eight
// tables so that eight bytes take one step.
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables.t[k - 1][i];
            tables.t[k][i] = (previous << 8) ^ tables.t[0][previous >> 24];
        }
    return tables;
}

constexpr CrcTables kCrc = MakeCrcTables();

uint32_t LoadBig32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t BlockCrcUpdate(uint32_t crc, const uint8_t* data, size_t length)
{
    for (; length >= 8; data += 8, length -= 8) {
        const uint32_t a = crc ^ LoadBig32(data);
        const uint32_t b = LoadBig32(data + 4);
        crc = kCrc.t[7][a >> 24] ^ kCrc.t[6][(a >> 16) & 0xFF] ^ kCrc.t[5][(a >> 8) & 0xFF] ^ kCrc.t[4][a & 0xFF]
            ^ kCrc.t[3][b >> 24] ^ kCrc.t[2][(b >> 16) & 0xFF] ^ kCrc.t[1][(b >> 8) & 0xFF] ^ kCrc.t[0][b & 0xFF];
    }
    for (; length > 0; ++data, --length)
        crc = (crc << 8) ^ kCrc.t[0][(crc >> 24) ^ *data];
    return crc;
}

// The table of the old encoders' randomisation: a block marked randomised has
// the lowest bit of one transform byte flipped at the end of each of these
// gaps, the table taken round and round.
constexpr uint16_t kRandomGaps[512] = {619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491,
    741, 242, 949, 214, 733, 859, 335, 708, 621, 574, 73, 654, 730, 472, 419, 436, 278, 496, 867, 210, 399, 680, 480,
    51, 878, 465, 811, 169, 869, 675, 611, 697, 867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238,
    59, 379, 684, 877, 625, 169, 643, 105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647, 73, 122, 335, 530, 442,
    853, 695, 249, 445, 515, 909, 545, 703, 919, 874, 474, 882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513,
    495, 799, 161, 604, 958, 533, 221, 400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485, 911, 276, 98,
    553, 163, 354, 666, 933, 424, 341, 533, 870, 227, 730, 475, 186, 263, 647, 537, 686, 600, 224, 469, 68, 770, 919,
    190, 373, 294, 822, 808, 206, 184, 943, 795, 384, 383, 461, 404, 758, 839, 887, 715, 67, 618, 276, 204, 918, 873,
    777, 604, 560, 951, 160, 578, 722, 79, 804, 96, 409, 713, 940, 652, 934, 970, 447, 318, 353, 859, 672, 112, 785,
    645, 863, 803, 350, 139, 93, 354, 99, 820, 908, 609, 772, 154, 274, 580, 184, 79, 626, 630, 742, 653, 282, 762,
    623, 680, 81, 927, 626, 789, 125, 411, 521, 938, 300, 821, 78, 343, 175, 128, 250, 170, 774, 972, 275, 999, 639,
    495, 78, 352, 126, 857, 956, 358, 619, 580, 124, 737, 594, 701, 612, 669, 112, 134, 694, 363, 992, 809, 743, 168,
    974, 944, 375, 748, 52, 600, 747, 642, 182, 862, 81, 344, 805, 988, 739, 511, 655, 814, 334, 249, 515, 897, 955,
    664, 981, 649, 113, 974, 459, 893, 228, 433, 837, 553, 268, 926, 240, 102, 654, 459, 51, 686, 754, 806, 760, 493,
    403, 415, 394, 687, 700, 946, 670, 656, 610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502, 894, 679,
    243, 440, 680, 879, 194, 572, 640, 724, 926, 56, 204, 700, 707, 151, 457, 449, 797, 195, 791, 558, 945, 679, 297,
    59, 87, 824, 713, 663, 412, 693, 342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329, 343, 97, 430, 751,
    497, 314, 983, 374, 822, 928, 140, 206, 73, 263, 980, 736, 876, 478, 430, 305, 170, 514, 364, 692, 829, 82, 855,
    953, 676, 246, 369, 970, 294, 750, 807, 827, 150, 790, 288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82,
    896, 831, 547, 261, 524, 462, 293, 465, 502, 56, 661, 821, 976, 991, 658, 869, 905, 758, 745, 193, 768, 550, 608,
    933, 378, 286, 215, 979, 792, 961, 61, 688, 793, 644, 986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210,
    389, 550, 919, 135, 780, 773, 635, 389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265, 203, 50, 668,
    108, 645, 990, 626, 197, 510, 357, 358, 850, 858, 364, 936, 638};

// Reads the stream most significant bit first out of the state's input
// buffer, a word at a time where the buffer holds one. The word holds
// `count` valid bits at its top and zeros or the bits that follow below
// them. Its whole bytes go back into the buffer when the buffer's end nears
// (they move to the front with the next block behind them) and at the
// stream's end (the walker reads a data descriptor after it, and counts what
// the entry used).
class BitReader {
public:
    using Word = std::conditional_t<(sizeof(void*) >= 8), uint64_t, uint32_t>;
    static constexpr int kWordBits = 8 * sizeof(Word);

    explicit BitReader(DecoderState& state)
        : m_state(state)
    { }

    // Makes at least n bits (n <= kWordBits - 8) available.
    void Need(int n)
    {
        if (m_count < n)
            Refill(n);
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_word >> (kWordBits - n)); }
    void Drop(int n)
    {
        m_word <<= n;
        m_count -= n;
    }
    // n bits, 1 <= n <= 24.
    uint32_t Bits(int n)
    {
        Need(n);
        const uint32_t value = Peek(n);
        Drop(n);
        return value;
    }
    bool Bit() { return Bits(1) != 0; }
    void AlignToByte() { Drop(m_count & 7); }
    // Puts the whole bytes of the word back into the input buffer and empties it.
    void GiveBack()
    {
        GiveBackWholeBytes();
        m_word = 0;
        m_count = 0;
    }

private:
    void Refill(int n)
    {
        if (Available() < static_cast<int32_t>(sizeof(Word))) {
            // Keep the partial byte only, so that the bytes behind it move
            // to the buffer's front with the next block loaded after them.
            GiveBackWholeBytes();
            m_state.RefillInputAhead();
        }
        if (Available() >= static_cast<int32_t>(sizeof(Word))) {
            m_word |= LoadWord(m_state.inputBuffer + m_state.inputPos) >> m_count;
            m_state.inputPos += (kWordBits - 1 - m_count) >> 3;
            m_count |= kWordBits - 8;
            return;
        }
        // The end of the buffer, and no block ahead: byte by byte through
        // RefillInput, which meets the end of the input. Whatever this read
        // leaves in the word was loaded after the refill.
        while (m_count < n) {
            m_word |= static_cast<Word>(m_state.TakeByte()) << (kWordBits - 8 - m_count);
            m_count += 8;
        }
    }
    int32_t Available() const { return m_state.inputLast + 1 - m_state.inputPos; }
    // The newest whole bytes of the word back into the buffer, as far as
    // they were taken from it: bytes from before a RefillInput stay.
    void GiveBackWholeBytes()
    {
        const int bytes = std::min(m_count / 8, static_cast<int>(m_state.inputPos));
        m_state.inputPos -= bytes;
        m_count -= 8 * bytes;
        m_word = m_count == 0 ? 0 : m_word & ~(~Word{0} >> m_count);
    }
    static Word LoadWord(const uint8_t* p)
    {
        Word value = 0;
        for (size_t i = 0; i < sizeof(Word); ++i)
            value = (value << 8) | p[i];
        return value;
    }

    DecoderState& m_state;
    Word m_word = 0;
    int m_count = 0;
};

// One code set of a block: codes of up to kLookupBits bits by one lookup
// (entry: symbol << 5 | length; 0 for a longer code or none), longer ones in
// the canonical order.
struct CodeTable {
    uint16_t lookup[1 << kLookupBits];
    uint32_t first[kMaxCodeLength + 1]; // the first code of each length
    uint16_t count[kMaxCodeLength + 1];
    uint16_t offset[kMaxCodeLength + 1]; // where each length's symbols begin in `sorted`
    uint16_t sorted[kMaxAlphabet];
    int maxLength;
};

// What one block's header gives.
struct BlockHeader {
    uint32_t crc = 0;
    bool randomised = false;
    uint32_t origin = 0; // index of the original rotation
    int alphabetSize = 0;
    uint8_t byteOfSymbol[256] = {}; // the byte values in use, in order
    int groups = 0;
    int selectors = 0;
    uint8_t selector[kMaxSelectors] = {};
    CodeTable tables[kMaxGroups];
};

// The memory of one entry: the transform vector (its byte, and the index of
// the next one above it), the backward vector (its byte, and the index of the
// one before) and the block's bytes in order.
struct Workspace {
    std::unique_ptr<uint32_t[]> vector;
    std::unique_ptr<uint32_t[]> backward;
    std::unique_ptr<uint8_t[]> block;
    int32_t capacity = 0;
    BlockHeader header;
};

// Sets the code table up from the code lengths (1..20 each); false when the
// lengths are over-subscribed. An incomplete set is accepted: its unused
// codes are bad data when they appear.
bool BuildTable(CodeTable& table, const uint8_t* lengths, int symbols)
{
    std::fill(std::begin(table.count), std::end(table.count), uint16_t{0});
    for (int s = 0; s < symbols; ++s)
        ++table.count[lengths[s]];
    int32_t left = 1;
    table.maxLength = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - table.count[length];
        if (left < 0)
            return false;
        if (table.count[length] != 0)
            table.maxLength = length;
    }
    uint32_t code = 0;
    uint16_t offset = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        table.first[length] = code;
        table.offset[length] = offset;
        code = (code + table.count[length]) << 1;
        offset = static_cast<uint16_t>(offset + table.count[length]);
    }
    uint16_t next[kMaxCodeLength + 1];
    std::copy(std::begin(table.offset), std::end(table.offset), next);
    for (int s = 0; s < symbols; ++s)
        table.sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);

    std::fill(std::begin(table.lookup), std::end(table.lookup), uint16_t{0});
    for (int length = 1; length <= std::min(table.maxLength, kLookupBits); ++length)
        for (int i = 0; i < table.count[length]; ++i) {
            const uint32_t symbol = table.sorted[table.offset[length] + i];
            const int spare = kLookupBits - length;
            const uint32_t start = (table.first[length] + static_cast<uint32_t>(i)) << spare;
            std::fill_n(table.lookup + start, size_t{1} << spare, static_cast<uint16_t>(symbol << 5 | length));
        }
    return true;
}

// The symbol of a code longer than kLookupBits, or -1 for none. The reader holds kMaxCodeLength bits.
int LongSymbol(const CodeTable& table, BitReader& reader)
{
    for (int length = kLookupBits + 1; length <= table.maxLength; ++length) {
        const uint32_t index = reader.Peek(length) - table.first[length];
        if (index < table.count[length]) {
            reader.Drop(length);
            return table.sorted[table.offset[length] + index];
        }
    }
    return -1;
}

int32_t ReadSymbolMap(BitReader& reader, BlockHeader& header)
{
    const uint32_t ranges = reader.Bits(16);
    int used = 0;
    for (int range = 0; range < 16; ++range) {
        if (!(ranges & (0x8000u >> range)))
            continue;
        const uint32_t bytes = reader.Bits(16);
        for (int i = 0; i < 16; ++i)
            if (bytes & (0x8000u >> i))
                header.byteOfSymbol[used++] = static_cast<uint8_t>(range * 16 + i);
    }
    if (used == 0)
        return ZipBadData;
    header.alphabetSize = used + 2;
    return ZipOk;
}

int32_t ReadSelectors(BitReader& reader, BlockHeader& header)
{
    header.groups = static_cast<int>(reader.Bits(3));
    if (header.groups < kMinGroups || header.groups > kMaxGroups)
        return ZipBadData;
    const int sent = static_cast<int>(reader.Bits(15));
    if (sent == 0)
        return ZipBadData;
    uint8_t order[kMaxGroups] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < sent; ++i) {
        int index = 0;
        while (reader.Bit())
            if (++index >= header.groups)
                return ZipBadData;
        const uint8_t group = order[index];
        std::memmove(order + 1, order, static_cast<size_t>(index));
        order[0] = group;
        if (i < kMaxSelectors)
            header.selector[i] = group;
    }
    header.selectors = std::min(sent, kMaxSelectors);
    return ZipOk;
}

// Each set: a 5-bit start, then per symbol steps of +1 or -1 ("1" and a
// bit), ended by "0"; every length lies in 1..20.
int32_t ReadCodeTables(BitReader& reader, BlockHeader& header)
{
    uint8_t lengths[kMaxAlphabet];
    for (int group = 0; group < header.groups; ++group) {
        int length = static_cast<int>(reader.Bits(5));
        for (int symbol = 0; symbol < header.alphabetSize; ++symbol) {
            for (;;) {
                if (length < 1 || length > kMaxCodeLength)
                    return ZipBadData;
                if (!reader.Bit())
                    break;
                length += reader.Bit() ? -1 : 1;
            }
            lengths[symbol] = static_cast<uint8_t>(length);
        }
        if (!BuildTable(header.tables[group], lengths, header.alphabetSize))
            return ZipBadData;
    }
    return ZipOk;
}

int32_t ReadBlockHeader(BitReader& reader, BlockHeader& header)
{
    header.crc = reader.Bits(16) << 16;
    header.crc |= reader.Bits(16);
    header.randomised = reader.Bit();
    header.origin = reader.Bits(24);
    if (const int32_t result = ReadSymbolMap(reader, header))
        return result;
    if (const int32_t result = ReadSelectors(reader, header))
        return result;
    return ReadCodeTables(reader, header);
}

// Decodes the symbols into the low bytes of the transform vector; `length`
// gets their number, `counts` how often each byte occurs.
int32_t ReadSymbols(BitReader& reader, const BlockHeader& header, Workspace& work, int32_t& length,
    uint32_t counts[256])
{
    uint8_t front[256];
    std::memcpy(front, header.byteOfSymbol, 256);
    const int endSymbol = header.alphabetSize - 1;
    uint32_t* const vector = work.vector.get();
    const uint32_t capacity = static_cast<uint32_t>(work.capacity);
    uint32_t filled = 0;
    uint32_t run = 0;
    int runShift = 0;
    int selectorIndex = 0;
    int groupLeft = 0;
    const CodeTable* table = nullptr;
    for (;;) {
        if (groupLeft == 0) {
            if (selectorIndex >= header.selectors)
                return ZipBadData;
            table = &header.tables[header.selector[selectorIndex++]];
            groupLeft = kGroupSymbols;
        }
        --groupLeft;
        reader.Need(kMaxCodeLength);
        int symbol;
        if (const uint16_t entry = table->lookup[reader.Peek(kLookupBits)]; entry != 0) {
            reader.Drop(entry & 31);
            symbol = entry >> 5;
        } else if ((symbol = LongSymbol(*table, reader)) < 0) {
            return ZipBadData;
        }
        if (symbol <= 1) { // RUNA, RUNB: a digit of the run's length
            if (runShift > kMaxRunShift)
                return ZipBadData;
            run += static_cast<uint32_t>(symbol + 1) << runShift++;
            continue;
        }
        if (run != 0) {
            if (run > capacity - filled)
                return ZipBadData;
            const uint8_t byte = front[0];
            counts[byte] += run;
            std::fill_n(vector + filled, run, uint32_t{byte});
            filled += run;
            run = 0;
            runShift = 0;
        }
        if (symbol == endSymbol)
            break;
        if (filled == capacity)
            return ZipBadData;
        const int index = symbol - 1;
        const uint8_t byte = front[index];
        if (index < 16) {
            for (int i = index; i > 0; --i)
                front[i] = front[i - 1];
        } else {
            std::memmove(front + 1, front, static_cast<size_t>(index));
        }
        front[0] = byte;
        ++counts[byte];
        vector[filled++] = byte;
    }
    length = static_cast<int32_t>(filled);
    return ZipOk;
}

// The block in order from the vector alone: each entry leads to the next.
void WalkForward(const uint32_t* vector, uint8_t* block, int32_t length, uint32_t origin)
{
    uint32_t position = vector[origin] >> 8;
    for (int32_t i = 0; i < length; ++i) {
        position = vector[position];
        block[i] = static_cast<uint8_t>(position);
        position >>= 8;
    }
}

// The first half of the block walked forward from the start and the second
// backward from the end at the same time, so that two of the walk's cache
// misses are under way at once. False when the walks do not meet: then the
// origin's cycle does not divide the length, which a damaged or made-up
// block can do, and only the forward walk gives what other decoders give.
bool WalkFromBothEnds(const uint32_t* vector, const uint32_t* backward, uint8_t* block, int32_t length, uint32_t origin)
{
    const int32_t half = length / 2;
    uint32_t ahead = vector[origin] >> 8; // of the byte written next from the start
    uint32_t behind = origin; // of the byte written next from the end
    int32_t last = length - 1;
    for (int32_t i = 0; i < half; ++i, --last) {
        const uint32_t next = vector[ahead];
        const uint32_t previous = backward[behind];
        block[i] = static_cast<uint8_t>(next);
        block[last] = static_cast<uint8_t>(previous);
        ahead = next >> 8;
        behind = previous >> 8;
    }
    if (last == half) { // an odd length: the middle byte, which both walks reach
        block[last] = static_cast<uint8_t>(backward[behind]);
        return behind == ahead;
    }
    return backward[ahead] >> 8 == behind; // the byte before the second half is the first half's last
}

// The inverse transform: the block's bytes in order into work.block. The
// vector leads from each byte to the next one, the backward vector to the
// one before.
void UndoTransform(Workspace& work, int32_t length, uint32_t origin, const uint32_t counts[256])
{
    uint32_t* const vector = work.vector.get();
    uint32_t* const backward = work.backward.get();
    uint32_t start[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        start[b] = sum;
        sum += counts[b];
    }
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t byte = vector[i] & 0xFF;
        const uint32_t sorted = start[byte]++;
        vector[sorted] |= static_cast<uint32_t>(i) << 8;
        backward[i] = sorted << 8 | byte;
    }
    if (!WalkFromBothEnds(vector, backward, work.block.get(), length, origin))
        WalkForward(vector, work.block.get(), length, origin);
}

// Flips the lowest bit of the last byte but one of each gap.
void Derandomise(uint8_t* block, int32_t length)
{
    int32_t gapStart = 0;
    for (size_t gap = 0;; gap = (gap + 1) % std::size(kRandomGaps)) {
        const int32_t flipped = gapStart + kRandomGaps[gap] - 2;
        if (flipped >= length)
            return;
        block[flipped] ^= 1;
        gapStart += kRandomGaps[gap];
    }
}

// Hands the output out in pieces of WindowSize bytes, with the block CRC.
class Output {
public:
    explicit Output(DecoderState& state)
        : m_state(state)
        , m_buffer(state.window)
    { }

    // Expands the runs of the block into the output; the block CRC goes to crc.
    int32_t ExpandRuns(const uint8_t* block, int32_t length, uint32_t& crc)
    {
        m_crc = 0xFFFFFFFFu;
        int last = -1;
        int equal = 0;
        int32_t i = 0;
        while (i < length) {
            uint8_t* out = m_buffer + m_fill;
            uint8_t* const end = m_buffer + WindowSize;
            while (i < length && out < end) {
                const uint8_t byte = block[i++];
                *out++ = byte;
                if (byte != last) {
                    last = byte;
                    equal = 1;
                } else if (++equal == 4) {
                    if (i == length)
                        break;
                    const uint8_t repeats = block[i++];
                    std::memset(out, byte, repeats);
                    out += repeats;
                    last = -1;
                }
            }
            m_fill = static_cast<int32_t>(out - m_buffer);
            if (m_fill >= WindowSize)
                if (const int32_t result = FlushPiece())
                    return result;
        }
        m_crc = BlockCrcUpdate(m_crc, m_buffer + m_crcFrom, static_cast<size_t>(m_fill - m_crcFrom));
        m_crcFrom = m_fill;
        crc = ~m_crc;
        return ZipOk;
    }

    int32_t Finish()
    {
        return m_state.FlushBytes(m_buffer, m_fill) ? ZipOk : ZipWriteError;
    }

private:
    int32_t FlushPiece()
    {
        m_crc = BlockCrcUpdate(m_crc, m_buffer + m_crcFrom, static_cast<size_t>(m_fill - m_crcFrom));
        if (!m_state.FlushBytes(m_buffer, WindowSize))
            return ZipWriteError;
        // A run may have gone past the piece's end.
        m_fill -= WindowSize;
        std::memmove(m_buffer, m_buffer + WindowSize, static_cast<size_t>(m_fill));
        m_crcFrom = m_fill;
        return m_state.aborted ? ZipAborted : ZipOk;
    }

    DecoderState& m_state;
    uint8_t* const m_buffer;
    int32_t m_fill = 0;
    int32_t m_crcFrom = 0; // bytes of the buffer before this are in m_crc
    uint32_t m_crc = 0;
};

int32_t DecodeBlock(BitReader& reader, Workspace& work, Output& output, uint32_t& streamCrc)
{
    BlockHeader& header = work.header;
    if (const int32_t result = ReadBlockHeader(reader, header))
        return result;
    uint32_t counts[256] = {};
    int32_t length = 0;
    if (const int32_t result = ReadSymbols(reader, header, work, length, counts))
        return result;
    if (header.origin >= static_cast<uint32_t>(length))
        return ZipBadData;
    UndoTransform(work, length, header.origin, counts);
    if (header.randomised)
        Derandomise(work.block.get(), length);
    uint32_t crc = 0;
    if (const int32_t result = output.ExpandRuns(work.block.get(), length, crc))
        return result;
    if (crc != header.crc)
        return ZipBadData;
    streamCrc = ((streamCrc << 1) | (streamCrc >> 31)) ^ crc;
    return ZipOk;
}

// The level of a stream header ("BZh1".."BZh9"), 0 for none.
int StreamLevel(uint32_t header)
{
    if ((header >> 8) != 0x425A68) // "BZh"
        return 0;
    const uint32_t digit = header & 0xFF;
    return digit >= '1' && digit <= '9' ? static_cast<int>(digit - '0') : 0;
}

// Sizes the workspace for blocks of the level: never more than the entry's
// known size allows (four equal bytes and a count of 0 are five bytes of
// block for four of output, so a longer block would overrun it).
int32_t Prepare(DecoderState& state, Workspace& work, int level)
{
    int64_t capacity = int64_t{level} * kLevelBytes;
    if (state.outputSize != kSizeUnknown)
        capacity = std::min(capacity, state.outputSize + state.outputSize / 4 + 8);
    if (capacity <= work.capacity)
        return ZipOk;
    const auto size = static_cast<size_t>(capacity);
    work.vector.reset(new (std::nothrow) uint32_t[size]);
    work.backward.reset(new (std::nothrow) uint32_t[size]);
    work.block.reset(new (std::nothrow) uint8_t[size]);
    if (!work.vector || !work.backward || !work.block) {
        work.capacity = 0;
        return ZipMemoryLimit;
    }
    work.capacity = static_cast<int32_t>(capacity);
    return ZipOk;
}

int32_t DecodeStream(DecoderState& state, BitReader& reader, Workspace& work, Output& output, int level)
{
    if (const int32_t result = Prepare(state, work, level))
        return result;
    uint32_t streamCrc = 0;
    for (;;) {
        if (state.aborted)
            return ZipAborted;
        if (state.inputExhausted)
            return ZipReadError;
        const uint64_t magic = uint64_t{reader.Bits(24)} << 24 | reader.Bits(24);
        if (magic == kEndMagic)
            break;
        if (magic != kBlockMagic)
            return ZipBadData;
        if (const int32_t result = DecodeBlock(reader, work, output, streamCrc))
            return result;
    }
    const uint32_t crc = reader.Bits(16) << 16 | reader.Bits(16);
    return crc == streamCrc ? ZipOk : ZipBadData;
}

// After a stream: the level of another one that follows within the entry,
// its header taken, or 0 (then nothing is taken). Bytes are loaded ahead
// to see the header; with an unknown size the data descriptor follows
// anyway, which the walker then reads from the buffer.
int NextStreamLevel(DecoderState& state)
{
    for (;;) {
        const int32_t available = state.inputLast + 1 - state.inputPos;
        if (available >= 4)
            break;
        if (state.inputSize == kSizeUnknown)
            state.LoadAhead();
        else
            state.RefillInputAhead();
        if (state.inputLast + 1 - state.inputPos == available)
            return 0;
    }
    const int level = StreamLevel(LoadBig32(state.inputBuffer + state.inputPos));
    if (level != 0)
        state.inputPos += 4;
    return level;
}

int32_t DecodeStreams(DecoderState& state, Output& output)
{
    Workspace work;
    BitReader reader(state);
    int level = StreamLevel(reader.Bits(16) << 16 | reader.Bits(16));
    if (level == 0)
        return ZipBadData;
    for (;;) {
        if (const int32_t result = DecodeStream(state, reader, work, output, level))
            return result;
        reader.AlignToByte();
        reader.GiveBack();
        if (state.inputExhausted || (level = NextStreamLevel(state)) == 0)
            return ZipOk;
    }
}

} // namespace
} // namespace bzip2

int32_t Bunzip2(DecoderState& state)
{
    state.ResetInput();
    bzip2::Output output(state);
    int32_t result = bzip2::DecodeStreams(state, output);
    // Stale bytes past the end of the input decode to anything; the fault is
    // the missing input.
    if ((result == ZipBadData || result == ZipOk) && state.inputExhausted)
        result = ZipReadError;
    if (result == ZipOk)
        result = output.Finish();
    return result;
}
