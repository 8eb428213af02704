#pragma once
// Decoding tables of the deflate decoder (RFC 1951) and of its Deflate64
// variant: the formats' constant tables and the one builder that turns a
// list of code lengths into a lookup table. Private to Inflate.cpp and
// InflateTables.cpp.
#include <cstddef>
#include <cstdint>

namespace inflate {

// A table entry is one 32-bit word, so that one load yields everything the
// decoder needs to go on: what the code means, how many bits it takes and,
// for lengths and distances, the base and where the extra bits are.
//
//   31                16 15  14  13  12 11      8 7             0
//  +--------------------+---+---+---+---+--------+---------------+
//  |       value        |LIT|EOB|SUB|BAD|  code  |     total     |
//  +--------------------+---+---+---+---+--------+---------------+
//
//  LIT   value is a literal byte.
//  EOB   end of the block.
//  SUB   first-level entry of codes longer than the lookup width: value is
//        the index of a second-level table, `code` its index width, `total`
//        the lookup width; the second-level table is indexed by the bits
//        that follow the first `width` bits.
//  BAD   no code, or a code the format reserves: bad data.
//  none  value is a base length or distance; extra bits follow the code.
//  LONG  bit 31, in a literal/length entry of Deflate64 only: length symbol
//        285, base 3 with 16 extra bits (lengths 3..65538). The entry's
//        value and extra bits are 0: the extra bits are read on their own,
//        and the fast decoder leaves such a match to the slow path.
//  LONG  in a distance entry of Deflate64 only, bit 14 (EOB's bit in a
//        literal/length entry): symbols 30 and 31, whose 14 extra bits are
//        more than deflate's 13 (kMaxShortDistanceExtra). The fast decoder
//        reads such a distance the way it reads second-level ones, which
//        spares every other distance a test of what its word holds.
//  code  bits the Huffman code occupies (in a second-level entry too). For
//        BAD it is the number of index bits that identified the entry, so a
//        reader that has fewer bits than that does not judge on bits it has
//        not seen.
//  total bits of the code and its extra bits: the fast decoder drops a
//        code by shifting by the entry and subtracting it, and takes the
//        extra bits as (bits & Mask(total)) >> code.
inline constexpr uint32_t kLiteral = 1u << 15;
inline constexpr uint32_t kEndOfBlock = 1u << 14;
inline constexpr uint32_t kSubtable = 1u << 13;
inline constexpr uint32_t kInvalid = 1u << 12;
inline constexpr uint32_t kLongLength = 1u << 31;
inline constexpr uint32_t kLongDistance = 1u << 14;
inline constexpr unsigned kMaxShortDistanceExtra = 13;
inline constexpr uint32_t kLongLengthBase = 3;
inline constexpr unsigned kLongLengthExtraBits = 16;

constexpr uint32_t EntryValue(uint32_t entry)
{
    return entry >> 16;
}
constexpr unsigned EntryCodeLength(uint32_t entry)
{
    return (entry >> 8) & 0xFu;
}
constexpr unsigned EntryTotalBits(uint32_t entry)
{
    return entry & 0xFFu;
}
constexpr unsigned EntryExtra(uint32_t entry)
{
    return EntryTotalBits(entry) - EntryCodeLength(entry);
}
constexpr unsigned EntrySubtableBits(uint32_t entry)
{
    return EntryCodeLength(entry);
}
// What a symbol decodes to, before its code is known: `extra` bits follow its code.
constexpr uint32_t MakeEntry(uint32_t value, uint32_t flags, unsigned extra)
{
    return value << 16 | flags | extra;
}
// The entry of a symbol whose code is codeLength bits long.
constexpr uint32_t WithCode(uint32_t symbolEntry, unsigned codeLength)
{
    return symbolEntry + (codeLength << 8) + codeLength;
}
constexpr uint32_t BadEntry(unsigned indexBits)
{
    return kInvalid | indexBits << 8 | indexBits;
}
constexpr uint32_t SubtableEntry(uint32_t index, unsigned indexBits, unsigned width)
{
    return index << 16 | kSubtable | indexBits << 8 | width;
}
static_assert(EntryExtra(WithCode(MakeEntry(24577, 0, 13), 15)) == 13
    && EntryTotalBits(WithCode(MakeEntry(24577, 0, 13), 15)) == 28);

inline constexpr unsigned kMaxCodeLength = 15;
inline constexpr unsigned kLitLenSymbols = 288; // 286 and 287 take part in the code but are invalid
inline constexpr unsigned kDistSymbols = 32; // 30 and 31 likewise, except in Deflate64
inline constexpr unsigned kCodeLengthSymbols = 19;

// Lookup widths. Dynamic literal/length codes 11 and distance codes 8: the
// codes that real encoders send are almost all that short, so nearly every
// code takes one lookup, and a second-level lookup is a dependent load and
// often a mispredicted branch. Fixed codes 9 and 5, their longest lengths:
// one lookup always. The code-length code 7, its longest length.
inline constexpr unsigned kFixedLitLenWidth = 9;
inline constexpr unsigned kFixedDistWidth = 5;
inline constexpr unsigned kCodeLengthWidth = 7;
inline constexpr unsigned kLitLenWidth = 11;
inline constexpr unsigned kDistWidth = 8;

// Entries a table may need for `symbols` codes of at most 15 bits with a
// first level of `width` bits. Canonical codes hand out code values in
// ascending order without gaps, so the codes longer than `width` fill their
// second-level tables one after the other and only the last of them can be
// partly used. A filled second-level table of 2^k entries holds at least k + 1
// codes (a full binary tree of depth k has that many leaves). 2^k / (k + 1)
// grows with k, so the most entries come from tables of the largest k,
// 15 - width, each paying 16 - width codes, plus the last one (one code).
constexpr size_t TableCapacity(unsigned symbols, unsigned width)
{
    return (size_t{1} << width)
        + ((symbols - 1) / (kMaxCodeLength + 1 - width) + 1) * (size_t{1} << (kMaxCodeLength - width));
}
inline constexpr size_t kLitLenCapacity = TableCapacity(kLitLenSymbols, kLitLenWidth);
inline constexpr size_t kDistCapacity = TableCapacity(kDistSymbols, kDistWidth);
inline constexpr size_t kCodeLengthCapacity = size_t{1} << kCodeLengthWidth; // its codes are at most 7 bits

// What each symbol of an alphabet decodes to, without its code length.
struct Alphabets {
    uint32_t litLen[kLitLenSymbols];
    uint32_t dist[kDistSymbols];
    uint32_t codeLength[kCodeLengthSymbols];
};
// Deflate64 (ZIP method 9) differs from deflate in its alphabets only, and
// in its history: distance symbols 30 and 31 reach up to 65536 bytes back
// (bases 32769 and 49153, 14 extra bits each), and length symbol 285 is a
// LONG entry in place of length 258.
extern const Alphabets kDeflateAlphabets;
extern const Alphabets kDeflate64Alphabets;

// Order in which a dynamic block sends the lengths of the code-length code.
inline constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols]
    = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeRule {
    Complete, // literal/length and code-length codes: incomplete only with a longest code of 1 bit
    IncompleteAllowed, // distance codes: any incomplete set, also one without codes
};

// Builds the lookup table of a canonical Huffman code from the code lengths
// of `count` symbols (0 = symbol unused); `symbols` gives the entry of each
// symbol. Unassigned bit patterns become BAD entries. Returns false for bad
// data: an over-subscribed set, a set with no code, an incomplete set the
// rule does not accept. `capacity` is never exceeded (TableCapacity).
bool BuildDecodeTable(uint32_t* table, size_t capacity, unsigned width, const uint8_t* lengths, const uint32_t* symbols,
    unsigned count, CodeRule rule);

} // namespace inflate
