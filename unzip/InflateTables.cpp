#include "InflateTables.h"

#include <cstring>

namespace inflate {
namespace {

// Lengths 3..258 (symbols 257..285) and distances 1..65536 (symbols 0..31,
// deflate's end at 32768 with symbol 29).
constexpr uint16_t kLengthBase[29] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29]
    = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[32] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
    1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32]
    = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

constexpr Alphabets MakeAlphabets(bool deflate64)
{
    Alphabets a{};
    for (uint32_t s = 0; s < 256; ++s)
        a.litLen[s] = MakeEntry(s, kLiteral, 0);
    a.litLen[256] = MakeEntry(0, kEndOfBlock, 0);
    for (uint32_t s = 257; s < 286; ++s)
        a.litLen[s] = MakeEntry(kLengthBase[s - 257], 0, kLengthExtra[s - 257]);
    if (deflate64)
        a.litLen[285] = MakeEntry(0, kLongLength, 0);
    a.litLen[286] = a.litLen[287] = MakeEntry(0, kInvalid, 0);
    const uint32_t distSymbols = deflate64 ? 32 : 30;
    for (uint32_t s = 0; s < kDistSymbols; ++s)
        a.dist[s] = s >= distSymbols ? MakeEntry(0, kInvalid, 0)
            : MakeEntry(kDistBase[s], kDistExtra[s] > kMaxShortDistanceExtra ? kLongDistance : 0, kDistExtra[s]);
    // Lengths 0..15, then repeats with 2, 3 and 7 extra bits.
    for (uint32_t s = 0; s < kCodeLengthSymbols; ++s)
        a.codeLength[s] = MakeEntry(s, 0, s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
    return a;
}

// Deflate sends Huffman codes starting with their most significant bit, while
// the bit reader hands out bits least significant first: tables are indexed by
// the code with its bits reversed.
struct ByteReversal {
    uint8_t of[256];
};
constexpr ByteReversal MakeByteReversal()
{
    ByteReversal r{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            if (b & (1u << i))
                r.of[b] = static_cast<uint8_t>(r.of[b] | 0x80u >> i);
    return r;
}
constexpr ByteReversal kReversed = MakeByteReversal();

uint32_t ReverseBits(uint32_t code, unsigned length)
{
    static_assert(kMaxCodeLength <= 16);
    const uint32_t reversed16
        = static_cast<uint32_t>(kReversed.of[code & 0xFF]) << 8 | kReversed.of[(code >> 8) & 0xFF];
    return reversed16 >> (16 - length);
}

void Fill(uint32_t* table, size_t size, uint32_t entry)
{
    for (size_t i = 0; i < size; ++i)
        table[i] = entry;
}

} // namespace

const Alphabets kDeflateAlphabets = MakeAlphabets(false);
const Alphabets kDeflate64Alphabets = MakeAlphabets(true);

bool BuildDecodeTable(uint32_t* table, size_t capacity, unsigned width, const uint8_t* lengths, const uint32_t* symbols,
    unsigned count, CodeRule rule)
{
    // Two sets of counters: most lengths are equal, and incrementing one
    // counter in a row waits for each store to land.
    unsigned lengthCount[kMaxCodeLength + 1] = {};
    unsigned oddCount[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s + 1 < count; s += 2) {
        ++lengthCount[lengths[s]];
        ++oddCount[lengths[s + 1]];
    }
    if (count & 1)
        ++lengthCount[lengths[count - 1]];
    for (unsigned len = 1; len <= kMaxCodeLength; ++len)
        lengthCount[len] += oddCount[len];
    lengthCount[0] = 0;

    // Kraft check: `left` is the number of unused codes of the current length.
    int32_t left = 1;
    unsigned maxLength = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        left = left * 2 - static_cast<int32_t>(lengthCount[len]);
        if (left < 0)
            return false; // over-subscribed
        if (lengthCount[len] != 0)
            maxLength = len;
    }
    if (maxLength == 0 && rule == CodeRule::Complete)
        return false; // no code at all
    if (left > 0 && rule == CodeRule::Complete && maxLength != 1)
        return false; // incomplete

    // Symbols in canonical order (by code length, then by symbol): a
    // counting sort, unused symbols last.
    uint16_t sorted[kLitLenSymbols];
    unsigned start[kMaxCodeLength + 1];
    start[1] = 0;
    for (unsigned len = 1; len < kMaxCodeLength; ++len)
        start[len + 1] = start[len] + lengthCount[len];
    start[0] = start[kMaxCodeLength] + lengthCount[kMaxCodeLength];
    for (unsigned s = 0; s + 1 < count; s += 2) {
        sorted[start[lengths[s]]++] = static_cast<uint16_t>(s);
        sorted[start[lengths[s + 1]]++] = static_cast<uint16_t>(s + 1);
    }
    if (count & 1)
        sorted[start[lengths[count - 1]]++] = static_cast<uint16_t>(count - 1);

    // First level, by doubling: while codes of length len are placed the
    // table has 2^len entries, indexed by the reversed code; then its first
    // half is copied onto the second, which repeats every entry for the bit
    // that follows. It starts as one BAD entry, so what no code claims (an
    // incomplete code) stays BAD.
    const size_t firstSize = size_t{1} << width;
    table[0] = BadEntry(width);
    unsigned next = 0; // index into sorted
    uint32_t code = 0; // canonical code value (RFC 1951, 3.2.2)
    for (unsigned len = 1; len <= width; ++len) {
        std::memcpy(table + (size_t{1} << (len - 1)), table, (size_t{1} << (len - 1)) * sizeof *table);
        for (unsigned n = lengthCount[len]; n > 0; --n, ++code)
            table[ReverseBits(code, len)] = WithCode(symbols[sorted[next++]], len);
        code <<= 1;
    }
    if (maxLength <= width)
        return true;

    // Codes longer than the width continue in second-level tables, one per
    // first-level index (their first `width` bits). In canonical order the
    // codes of one index follow each other with growing lengths, so the last
    // one gives the size of its table. kAllocated marks the indexes whose
    // table has been laid out.
    constexpr uint8_t kAllocated = 0x80;
    static_assert(kMaxCodeLength < kAllocated);
    uint8_t longest[size_t{1} << kLitLenWidth];
    static_assert(kLitLenWidth >= kFixedLitLenWidth && kLitLenWidth >= kDistWidth && kLitLenWidth >= kCodeLengthWidth);
    const unsigned firstLong = next;
    const uint32_t firstLongCode = code;
    for (unsigned len = width + 1; len <= maxLength; ++len, code <<= 1)
        for (unsigned n = lengthCount[len]; n > 0; --n, ++code)
            longest[ReverseBits(code, len) & (firstSize - 1)] = static_cast<uint8_t>(len);

    const bool incomplete = left > 0;
    size_t used = firstSize;
    next = firstLong;
    code = firstLongCode;
    for (unsigned len = width + 1; len <= maxLength; ++len, code <<= 1) {
        for (unsigned n = lengthCount[len]; n > 0; --n, ++code) {
            const uint32_t reversed = ReverseBits(code, len);
            const size_t first = reversed & (firstSize - 1);
            if (!(longest[first] & kAllocated)) {
                const unsigned subWidth = longest[first] - width;
                if (used + (size_t{1} << subWidth) > capacity)
                    return false; // cannot happen within TableCapacity; never write past the table
                table[first] = SubtableEntry(static_cast<uint32_t>(used), subWidth, width);
                // A complete code fills every entry of its second-level tables.
                if (incomplete)
                    Fill(table + used, size_t{1} << subWidth, BadEntry(width + subWidth));
                used += size_t{1} << subWidth;
                longest[first] |= kAllocated;
            }
            const uint32_t subEntry = table[first];
            uint32_t* sub = table + EntryValue(subEntry);
            const size_t subSize = size_t{1} << EntrySubtableBits(subEntry);
            const uint32_t entry = WithCode(symbols[sorted[next++]], len);
            for (size_t i = reversed >> width; i < subSize; i += size_t{1} << (len - width))
                sub[i] = entry;
        }
    }
    return true;
}

} // namespace inflate
