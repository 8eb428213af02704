// Deflate decoder (RFC 1951) for ZIP method 8, and for its Deflate64
// variant, ZIP method 9.
//
// Format notes. A stream is a chain of blocks, each with a final-block bit and
// a 2-bit type: 0 stored (aligned LEN, NLEN, raw bytes), 1 fixed codes, 2
// dynamic codes (the code lengths sent Huffman-coded themselves). Coded data
// is literals, end-of-block and length/distance pairs that copy from up to
// 32768 bytes back. Huffman codes are sent most significant bit first, all
// other fields least significant bit first. Deflate64 is the same but for
// its alphabets (InflateTables.h): distances up to 65536, lengths up to
// 65538. One decoder serves both: the alphabets that the tables are built
// from and the history a distance may reach are chosen once per entry
// (Variant), and a length longer than deflate's comes as a LONG entry that
// the fast loop leaves to the slow path.
//
// Shape: one short function per block kind around DecodeCodes, which decodes
// coded data by table lookup. DecodeCodes runs DecodeFast whenever the input
// buffer holds enough that no code can reach its end; the rest (refills, end
// of input) is done one code at a time through the state's bit reader.
// Output goes into a flat buffer: 64 KiB of history (deflate uses the last
// 32 KiB of it), then DecodePieces pieces of 32 KiB filled one after the
// other, then room for what one round of DecodeFast writes past the last. A
// full piece is handed out at once; after the last the history moves down,
// so no match ever wraps around.
// Output beyond an entry size known in advance is bad data: checked per code
// in the slow path, and when DecodeFast returns.
#include "DecoderState.h"
#include "InflateTables.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

// DecodeFast is compiled twice. Processors since about 2013 shift by a
// count in any register and mask bits in one instruction (BMI2); where the
// compiler can target it, they take that copy, checked at run time. It
// matters most on i686: without BMI2 every variable shift needs ECX, one of
// the seven registers the loop has.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define OZVIK_INFLATE_BMI2 1
#include <immintrin.h>
#endif

namespace inflate {
namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
constexpr uint32_t kMaxMatch = 258;

// DecodeFast keeps its bits in one machine word: 64 bits on x86-64, 32 bits
// on i686, where a 64-bit shift costs three instructions and two of the
// seven registers.
using BitWord = std::conditional_t<(sizeof(void*) >= 8), uint64_t, uint32_t>;
constexpr unsigned kWordBits = 8 * sizeof(BitWord);
// A refill tops the word up with whole bytes: at least this many bits are
// valid after it (56 or 24).
constexpr unsigned kRefillBits = kWordBits - 8;
// The most bits one code takes with its extra bits.
constexpr unsigned kMaxLengthBits = 15 + 5;
constexpr unsigned kMaxDistBits = 15 + 14; // Deflate64's distance codes 30 and 31
static_assert(kRefillBits >= kMaxLengthBits, "a length code and its extra bits fit into one refill");
// A 64-bit word holds a literal and a whole match per refill; a 32-bit word
// refills after each code and, for a long distance code with many extra
// bits, once more before those.
constexpr bool kWideWord = kRefillBits >= kMaxLengthBits + kMaxDistBits;
static_assert(kWideWord || kRefillBits >= 15, "a distance code fits into one refill");

// Refills per round of DecodeFast: 64-bit words two (after the second code,
// after the match or a second-level literal), 32-bit words four (after the
// round's first code, after a second-level length code, before the extra
// bits of a long distance code, after the match; or after a second-level
// literal in place of the last three). Each load reads one word and
// advances by at most one byte less.
constexpr int32_t kFastRefills = kWideWord ? 2 : 4;
constexpr int32_t kFastInputMargin = 16;
static_assert(kFastInputMargin >= (kFastRefills - 1) * (sizeof(BitWord) - 1) + sizeof(BitWord));
// The first round also takes the refill before the loop: one load more.
constexpr int32_t kFastEntryMargin = kFastInputMargin + sizeof(BitWord) - 1;
static_assert(kFastEntryMargin >= kFastRefills * (sizeof(BitWord) - 1) + sizeof(BitWord));
// Matches are copied in units of 16 bytes where the loop has 16-byte
// registers: on x86-64, whose processors all have SSE2, and in i686's BMI2
// copy of the loop, since every processor with BMI2 has SSE2 too. i686's
// plain copy moves 8-byte units, two 4-byte halves each. A match copy writes
// at least kCopySpan bytes (CopyWords): in 16-byte units 64 on x86-64 and 48
// on i686, 16 in 8-byte ones. The span trades the loop that longer matches
// take against the bytes every match writes past its end: of i686's BMI2
// copy, 48 bytes decode the binaries of inflate_bench about 2 % faster than
// 64 and text as fast; 32 (also with steps of 32 beyond) text 3 % slower and
// binaries no faster. The 16-byte unit is a vector type: a 16-byte struct,
// GCC moves through four general registers in a function that has SSE2 by
// its target attribute only.
typedef uint8_t Chunk __attribute__((vector_size(16)));
template <bool VectorUnits> using CopyUnit = std::conditional_t<VectorUnits, Chunk, uint64_t>;
template <bool VectorUnits> constexpr uint32_t kCopySpan = VectorUnits ? (kWideWord ? 64 : 48) : 16;
// One round of DecodeFast produces at most two literals, or a literal and a
// match, and a match copy writes up to kCopySpan bytes past its end
// (CopyWords).
constexpr uint32_t kFastRoundOutput = 1 + kMaxMatch;
constexpr uint32_t kFastOutputMargin = kFastRoundOutput + std::max(kCopySpan<true>, kCopySpan<false>);

// Positions in the decode buffer: the history lies before kPieceStart, the
// pieces run from there to kPiecesEnd. Between codes the output position
// lies inside a piece, so a distance never reaches before the buffer, and a
// round of DecodeFast, or one piece of a match in the slow path, that
// starts inside the last piece ends inside the buffer.
constexpr uint32_t kPieceStart = InflateHistorySize;
constexpr uint32_t kPiecesEnd = kPieceStart + DecodePieces * WindowSize;
static_assert(DecodeBufferSize >= kPiecesEnd - 1 + kFastOutputMargin, "one round of DecodeFast fits past the pieces");

// How far back a distance may reach.
constexpr uint32_t kDeflateHistory = 32768;
constexpr uint32_t kDeflate64History = 65536;
static_assert(kPieceStart >= kDeflate64History && kPiecesEnd - kPieceStart >= kDeflate64History,
    "the history fits in front of the pieces, and the last pieces hold one to move down");
static_assert(InputBufferSize >= 2 * kFastInputMargin);
static_assert(InputCarry >= kFastEntryMargin - 1, "what the fast loop cannot take moves ahead of the next block");

constexpr uint32_t Mask(unsigned bits)
{
    return (1u << bits) - 1u;
}

// The two tables that decode a block's coded data, with their lookup widths.
// One object holds both, so that the fast loop reaches them through one
// register: i686 has seven for everything.
template <unsigned LitLenWidth, unsigned DistWidth, size_t LitLenSize, size_t DistSize> struct CodeTables {
    static constexpr unsigned litLenWidth = LitLenWidth;
    static constexpr unsigned distWidth = DistWidth;
    uint32_t litLen[LitLenSize];
    uint32_t dist[DistSize];
};

using DynamicTables = CodeTables<kLitLenWidth, kDistWidth, kLitLenCapacity, kDistCapacity>;

// What a dynamic block builds, about 15 KiB.
struct BlockTables {
    DynamicTables code;
    uint32_t codeLength[kCodeLengthCapacity];
};

struct Code {
    const uint32_t* table;
    unsigned width;
};

// The decoder's side of the decode buffer.
struct Output {
    DecoderState& state;
    uint32_t pos; // next free buffer byte; from kPieceStart to below pieceEnd between codes
    uint32_t pieceEnd; // end of the piece being filled
    int64_t room; // bytes the entry may still produce; kNoLimit when its size is unknown
    uint32_t history; // how far back a distance may reach: kDeflateHistory or kDeflate64History
    // A match may reach pos - kPieceStart + reach bytes back into bytes that
    // hold output or zeros: reach is 0 while the history holds nothing of the
    // entry, `history` once it moved down or ZeroBehindStart ran.
    uint32_t reach = 0;
};

// A distance that reaches before the entry's first byte reads zeros. The
// history is not zero-filled in advance, since few entries ever do this and
// zeroing 32 KiB costs a small entry a tenth of its decoding: the first such
// match zeroes it.
[[gnu::cold, gnu::noinline]] void ZeroBehindStart(Output& out)
{
    std::memset(out.state.window + kPieceStart - out.history, 0, out.history);
    out.reach = out.history;
}

// Whether a distance may still reach before the entry's first byte.
bool CanReachBehindStart(const Output& out)
{
    return out.pos - kPieceStart + out.reach < out.history;
}

[[gnu::always_inline]] inline void ReachBehindStart(Output& out, uint32_t distance)
{
    if (distance > out.pos - kPieceStart + out.reach)
        ZeroBehindStart(out);
}

uint32_t ReadBits(DecoderState& state, unsigned count)
{
    state.NeedBits(static_cast<int>(count));
    const uint32_t value = state.bitBuffer & Mask(count);
    state.DropBits(static_cast<int>(count));
    return value;
}

// Decodes one code through the state's bit reader, taking a byte only while
// the entry found needs more bits than the reader holds, so the reader never
// runs ahead of the stream by more than the code itself.
uint32_t DecodeSlow(DecoderState& state, const Code& code)
{
    for (;;) {
        uint32_t entry = code.table[state.bitBuffer & Mask(code.width)];
        if (entry & kSubtable)
            entry = code.table[EntryValue(entry) + ((state.bitBuffer >> code.width) & Mask(EntrySubtableBits(entry)))];
        if (EntryCodeLength(entry) <= state.bitCount)
            return entry;
        state.NeedBits(state.bitCount + 1);
    }
}

// Hands out the piece once it is full. After the last piece the history
// (the last 32 or 64 KiB of the pieces) moves down in front of the first,
// together with what was written past it.
int32_t FlushIfFull(Output& out)
{
    if (out.pos < out.pieceEnd)
        return ZipOk;
    uint8_t* const window = out.state.window;
    if (!out.state.FlushBytes(window + out.pieceEnd - WindowSize, WindowSize))
        return ZipWriteError;
    if (out.pieceEnd < kPiecesEnd) {
        out.pieceEnd += WindowSize;
        return ZipOk;
    }
    constexpr uint32_t kMoved = kPiecesEnd - kPieceStart;
    const uint32_t from = kPiecesEnd - out.history;
    std::memmove(window + from - kMoved, window + from, out.pos - from);
    out.pos -= kMoved;
    out.pieceEnd = kPieceStart + WindowSize;
    out.reach = out.history;
    return ZipOk;
}

int32_t PutLiteral(Output& out, uint8_t byte)
{
    if (out.room == 0)
        return ZipBadData; // more output than the entry's size
    --out.room;
    out.state.window[out.pos++] = byte;
    return FlushIfFull(out);
}

// Copies in parts of at most kMaxMatch bytes, each followed by the
// hand-out of a full piece, so that Deflate64's long lengths too stay
// within the buffer's room past the pieces.
int32_t CopyMatch(Output& out, uint32_t distance, uint32_t length)
{
    if (length > out.room)
        return ZipBadData; // more output than the entry's size
    out.room -= length;
    while (length > 0) {
        const uint32_t part = std::min(length, kMaxMatch);
        ReachBehindStart(out, distance);
        uint8_t* const to = out.state.window + out.pos;
        const uint8_t* const from = to - distance;
        if (distance >= part) {
            std::memcpy(to, from, part);
        } else {
            // Front to back, so that a short distance repeats its bytes.
            for (uint32_t i = 0; i < part; ++i)
                to[i] = from[i];
        }
        out.pos += part;
        length -= part;
        if (const int32_t result = FlushIfFull(out))
            return result;
    }
    return ZipOk;
}

// Little-endian load of a bit word. The input buffer holds bytes, so on the
// little-endian targets we build for this is one unaligned load.
BitWord LoadBits(const uint8_t* p)
{
    BitWord value;
    std::memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof value == 8)
        value = __builtin_bswap64(value);
    else
        value = __builtin_bswap32(value);
#endif
    return value;
}

// The low `count` bits of a word, for a count below the word size. BMI2's
// BZHI does it in one instruction and takes the count from the low byte of
// a register as it stands, so a table entry serves as the count (its low
// byte is the code's total). GCC emits BZHI itself only for a count it can
// bound, which would cost masking the entry first; it lets the builtin stand
// in code that is inlined into the BMI2 copy only (Clang does not, and its
// builds are for tests).
template <bool Bmi2> [[gnu::always_inline]] inline BitWord LowBits(BitWord word, uint32_t count)
{
#if defined(OZVIK_INFLATE_BMI2) && !defined(__clang__)
    if constexpr (Bmi2) {
#ifdef __x86_64__
        return __builtin_ia32_bzhi_di(word, count);
#else
        return __builtin_ia32_bzhi_si(word, count);
#endif
    }
#endif
    return word & ((BitWord{1} << (count & 0xFF)) - 1);
}

// Unaligned moves of bytes as one value; the byte order does not matter.
template <typename T> T LoadAs(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T> void StoreAs(uint8_t* p, const T& value)
{
    std::memcpy(p, &value, sizeof value);
}
// A move through a value that never leaves the function, which a vector type
// must not do where the caller may lack SSE2 (its calling convention differs).
template <typename T> [[gnu::always_inline]] inline void MoveAs(uint8_t* to, const uint8_t* from)
{
    T value;
    std::memcpy(&value, from, sizeof value);
    std::memcpy(to, &value, sizeof value);
}

// Copies a match inside DecodeFast in units (CopyUnit) and 8-byte words.
// Matches are mostly short: a copy writes kCopySpan bytes without a branch on
// the length, so that lengths that vary from match to match cost no
// mispredicted loop exit, and goes on in a loop only beyond that.
// Copies overshoot the match end by up to kCopySpan - 1 bytes: the buffer
// past the output position holds nothing that is read before it is written.
// Whole units are valid when no load reads what an earlier store of this
// copy wrote: a source at least a unit behind the destination. Shorter
// distances repeat a pattern: a store of 8 bytes taken `distance` back
// writes `distance` right bytes, and the next store starts after them. Once
// 8 or more bytes of the pattern are right, the copy goes on 8 bytes at a
// time from the match's start, whole periods behind. A short distance writes
// at most 15 bytes past the match's start before that (7 + 8, distance 7).
// Entry: from is distance bytes behind to, and to + length + kCopySpan lies
// within the buffer.
template <bool VectorUnits>
[[gnu::always_inline]] inline void CopyWords(uint8_t* to, const uint8_t* from, size_t length, size_t distance)
{
    using Unit = CopyUnit<VectorUnits>;
    constexpr unsigned kUnit = sizeof(Unit);
    constexpr unsigned kSpan = kCopySpan<VectorUnits>;
    static_assert(kSpan % kUnit == 0 && kSpan > 15, "a short distance writes 15 bytes past a match's start");
    uint8_t* const end = to + length;
    if (distance >= kUnit) {
        for (unsigned i = 0; i < kSpan / kUnit; ++i)
            MoveAs<Unit>(to + kUnit * i, from + kUnit * i);
        if (length > kSpan) {
            to += kSpan;
            from += kSpan;
            do {
                MoveAs<Unit>(to, from);
                to += kUnit;
                from += kUnit;
            } while (to < end);
        }
    } else if (kUnit > 8 && distance >= 8) {
        do {
            StoreAs(to, LoadAs<uint64_t>(from));
            to += 8;
            from += 8;
        } while (to < end);
    } else if (distance == 1) {
        const uint64_t repeated = 0x0101010101010101u * *from;
        do {
            StoreAs(to, repeated);
            StoreAs(to + 8, repeated);
            to += 16;
        } while (to < end);
    } else {
        uint8_t* const start = to;
        do {
            StoreAs(to, LoadAs<uint64_t>(from));
            to += distance;
            from += distance;
        } while (to < start + 8);
        from = start;
        while (to < end) {
            StoreAs(to, LoadAs<uint64_t>(from));
            to += 8;
            from += 8;
        }
    }
}

// The word-wide bit reader of the fast loops. `bits` holds the valid bits,
// the next one lowest; the number of valid bits is the low byte of
// bitsLeft (the bytes above may collect borrows, see DecodeFast). Bits
// above the valid ones may hold read-ahead input; they are the same bits the
// next load puts there, so or-ing that load in keeps them intact.
// Refill is branch-free: it loads a whole word and keeps the bytes that fit.
// After it kRefillBits to kWordBits - 1 bits are valid, and every bit of the
// word is input: the valid ones, then the read-ahead bits of the load. So
// once codes of n bits in all have been dropped, the next kWordBits - n bits
// are input even where fewer are counted valid, and a table lookup that
// needs no more bits than that finds the right entry before the next
// refill.
[[gnu::always_inline]] inline void Refill(BitWord& bits, uint32_t& bitsLeft, const uint8_t*& in)
{
    bits |= LoadBits(in) << (bitsLeft & (kWordBits - 1));
    in += sizeof(BitWord) - 1 - ((bitsLeft >> 3) & (sizeof(BitWord) - 1));
    bitsLeft |= kRefillBits;
}

// Puts the word-wide reader's state back into the state's bit reader: whole
// bytes read ahead are handed back to the input buffer, which they still sit
// in, but never bytes taken before the fast loop began at inStart: those may
// lie in an earlier load of the input buffer.
[[gnu::always_inline]] inline void HandBack(
    DecoderState& state, const uint8_t* in, const uint8_t* inStart, BitWord bits, uint32_t bitsLeft)
{
    bitsLeft &= 0xFF;
    const unsigned giveBack = std::min<unsigned>(bitsLeft >> 3, static_cast<unsigned>(in - inStart));
    in -= giveBack;
    bitsLeft -= 8 * giveBack;
    state.bitBuffer = static_cast<uint32_t>(bits & ((BitWord{1} << bitsLeft) - 1));
    state.bitCount = static_cast<uint8_t>(bitsLeft);
    state.inputPos = static_cast<int32_t>(in - state.inputBuffer);
}

// The last output position a round of DecodeFast may start at: normally
// anywhere inside the piece. DecodeFast checks the entry's size only when it
// returns and never flushes, so output beyond the size stays in the buffer
// and is never handed out; a piece that a round completed is handed out
// after it returns unless the round passed the size. Where the size ends
// within one round past the piece end, whether the code that completed the
// piece was inside the size would be unknown: there rounds stop short of
// the piece end and the slow path goes on code by code.
uint32_t FastOutputLimit(const Output& out)
{
    const int64_t toPieceEnd = out.pieceEnd - out.pos;
    if (out.room >= toPieceEnd && out.room - toPieceEnd < kFastRoundOutput)
        return out.pieceEnd - 1 - kFastRoundOutput;
    return out.pieceEnd - 1;
}

// Bytes of the input buffer not yet taken.
int32_t InputAhead(const DecoderState& state)
{
    return state.inputLast + 1 - state.inputPos;
}

bool CanDecodeFast(const DecoderState& state, const Output& out)
{
    return InputAhead(state) >= kFastEntryMargin && out.pos <= FastOutputLimit(out);
}

enum class FastStop { Edge, EndOfBlock, BadData, LongLength };

// The inner loop. Entry: CanDecodeFast holds, the abort and input-exhausted
// flags are clear (only RefillInput changes them, and this loop never
// refills), the state's bit reader holds at most 23 bits.
// Per round it needs kFastInputMargin input bytes (at most kFastRefills
// loads; the first round kFastEntryMargin, with the refill before it) and writes at most kFastOutputMargin bytes without flushing: it
// stops before the input could run out, once the output passed
// FastOutputLimit, at the end of the block or on bad data.
// On return the state's bit reader, input position and the output are
// consistent again: whole bytes the local bit buffer read ahead are handed
// back to the input buffer, which they still sit in. It stops with
// LongLength right after a LONG code (Deflate64), whose match the slow path
// decodes.
// The lookup widths come with the tables' type, so masks and shifts are constants.
template <class Tables, bool FreshWindow, bool Bmi2>
[[gnu::always_inline]] inline FastStop DecodeFastBody(DecoderState& state, Output& out, const Tables& tables)
{
    constexpr unsigned LitLenWidth = Tables::litLenWidth;
    constexpr unsigned DistWidth = Tables::distWidth;
    constexpr bool kVectorUnits = kWideWord || Bmi2; // see CopyUnit
    const uint8_t* const inStart = state.inputBuffer + state.inputPos;
    const uint8_t* const inLimit = state.inputBuffer + (state.inputLast + 1 - kFastInputMargin);
    const uint8_t* in = inStart;
    uint8_t* const window = state.window;
    uint8_t* const outLimit = window + FastOutputLimit(out);
    const uint32_t startPos = out.pos;
    uint8_t* to = window + startPos;
    // Matches may read from here on: the entry's output, or zeros behind it
    // (see ReachBehindStart).
    const uint8_t* readable = window + kPieceStart - out.reach;

    // The reader of Refill. Codes are dropped by subtracting their whole
    // table entry from bitsLeft, whose low byte is the code's total, which
    // saves masking it; the bytes above collect borrows.
    BitWord bits = state.bitBuffer;
    static_assert(kWordBits > 23, "the state's bits fit into the word");
    uint32_t bitsLeft = state.bitCount;

    // The helpers below are inlined by force: otherwise GCC keeps `bits` in
    // memory behind the closures' references, which puts a store and a load
    // on the path from one code to the next.
    auto refill = [&]() __attribute__((always_inline))
    {
        Refill(bits, bitsLeft, in);
    };
    auto drop = [&](uint32_t count) __attribute__((always_inline))
    {
        bits >>= count & (kWordBits - 1);
        bitsLeft -= count;
    };
    // The first-level entries of a literal/length and of a distance code
    // that begin at the next bit.
    auto lookupLitLen = [&bits, &tables ]() __attribute__((always_inline))
    {
        return tables.litLen[bits & Mask(LitLenWidth)];
    };
    auto lookupDist = [&bits, &tables ]() __attribute__((always_inline))
    {
        return tables.dist[bits & Mask(DistWidth)];
    };
    // The second-level entry of a literal/length code whose first-level
    // entry has been dropped, with the bits of that first level taken out
    // of its code length and total, so that it drops like any entry.
    auto resolveDroppedLitLen = [&bits, &tables ](uint32_t entry) __attribute__((always_inline))
    {
        constexpr uint32_t kFirstLevel = (LitLenWidth << 8) + LitLenWidth;
        return tables.litLen[EntryValue(entry) + (static_cast<uint32_t>(bits) & Mask(EntrySubtableBits(entry)))]
            - kFirstLevel;
    };
    // The extra bits of a length or distance entry, taken from `from`, the
    // bits as they were before the entry was dropped. Written for the shapes
    // that BMI2 does in one instruction each: the mask as BZHI (LowBits),
    // the shift as SHRX, whose count is taken modulo the word size, so the
    // flags above the code length (all clear in a length or distance entry)
    // need no masking.
    auto extraBits = [](BitWord from, uint32_t entry) __attribute__((always_inline))
    {
        return LowBits<Bmi2>(from, entry) >> ((entry >> 8) & (kWordBits - 1));
    };
    // A distance whose code and extra bits the word holds.
    auto readDistance = [&](uint32_t distEntry) __attribute__((always_inline))
    {
        const BitWord from = bits;
        drop(distEntry);
        return EntryValue(distEntry) + extraBits(from, distEntry);
    };
    auto putLiteral = [&to](uint32_t entry) __attribute__((always_inline))
    {
        *to++ = static_cast<uint8_t>(EntryValue(entry));
    };

    // Each round begins right after a refill with the first-level entry of
    // the next literal/length code, so that a length's extra bits and its
    // distance code are valid too. The entry is dropped at once, whatever it
    // is, and the entries of both codes that may follow, a literal/length
    // and a distance, are looked up before the test of what it is. That test
    // is the branch that processors mispredict most, as literals and matches
    // alternate without pattern; whichever way it goes, the next entry is
    // then already on its way. A second-level entry undoes nothing: it is
    // dropped with the first level's bits left out (resolveDroppedLitLen).
    // The lookups that follow a code come before the refill that tops the
    // word up for what comes after it (see Refill), so that the refill's
    // load and shift are not on the path from one code to the next. A
    // 32-bit word has input for both lookups after a round's first code (at
    // most 20 bits), and for the next round's entry after a first-level
    // distance code with up to 13 extra bits (21 bits). The others, in a
    // second level or flagged LONG, are rare: they take a way of their own
    // that checks what the word holds, so the common one has no test for it.
    // A 64-bit word has input for the next round's entry after a whole
    // match.
    // After a match that entry is looked up before the copy, so that the
    // table load overlaps the copy.
    static_assert(kWordBits - kMaxLengthBits >= std::max(LitLenWidth, DistWidth) || kWideWord);
    static_assert(kWordBits - DistWidth - kMaxShortDistanceExtra >= LitLenWidth || kWideWord);
    static_assert(kWordBits - kMaxLengthBits - kMaxDistBits >= LitLenWidth || !kWideWord);
    FastStop stop = FastStop::Edge;
    refill();
    uint32_t entry = lookupLitLen();
    do {
        BitWord saved = bits; // for a length's extra bits
        drop(entry);
        uint32_t next = lookupLitLen();
        uint32_t distEntry = lookupDist();
        if constexpr (!kWideWord)
            refill(); // after a 20-bit length, 4 bits would be valid
        if (entry & kLiteral) {
            putLiteral(entry);
            entry = next;
            if constexpr (!kWideWord)
                continue;
            // Literals come in runs. A 64-bit word also holds the code that
            // follows a literal with everything a length needs: it is
            // dropped and looked past as the first was, then the word is
            // topped up for what comes after it.
            saved = bits;
            drop(entry);
            next = lookupLitLen();
            distEntry = lookupDist();
            refill();
            if (entry & kLiteral) {
                putLiteral(entry);
                entry = next;
                continue;
            }
        }
        // What is not a literal is mostly a length whose code the first
        // level holds: one test lets it pass.
        if (entry & (kSubtable | kEndOfBlock | kInvalid | kLongLength)) {
            if (entry & kSubtable) {
                entry = resolveDroppedLitLen(entry);
                saved = bits;
                drop(entry);
                if (entry & kLiteral) {
                    putLiteral(entry);
                    refill();
                    entry = lookupLitLen();
                    continue;
                }
                if constexpr (!kWideWord)
                    refill(); // so that only the distance code lies between the refill and the next lookup
                distEntry = lookupDist();
            }
            if (entry & (kEndOfBlock | kInvalid | kLongLength)) {
                stop = entry & kInvalid        ? FastStop::BadData
                    : entry & kEndOfBlock ? FastStop::EndOfBlock
                                          : FastStop::LongLength;
                break;
            }
        }
        const size_t length = EntryValue(entry) + extraBits(saved, entry);
        // Whether a 32-bit word may lack bits for the distance code with its
        // extra bits, or for the next round's entry after them.
        bool longDistance = false;
        if (distEntry & (kSubtable | kInvalid | kLongDistance)) {
            if (distEntry & kSubtable)
                distEntry = tables.dist[EntryValue(distEntry)
                    + (static_cast<uint32_t>(bits >> DistWidth) & Mask(EntrySubtableBits(distEntry)))];
            if (distEntry & kInvalid) {
                stop = FastStop::BadData;
                break;
            }
            longDistance = !kWideWord;
        }
        size_t distance = 0;
        if (!longDistance) {
            distance = readDistance(distEntry);
            entry = lookupLitLen();
            refill();
        } else {
            if (EntryTotalBits(distEntry) <= (bitsLeft & 0xFF)) {
                distance = readDistance(distEntry);
            } else {
                // Only long distance codes with many extra bits outgrow a
                // 32-bit refill: the code first, then the extra bits after
                // one more.
                const unsigned extra = EntryExtra(distEntry);
                drop(EntryCodeLength(distEntry));
                refill();
                distance = EntryValue(distEntry) + (static_cast<uint32_t>(bits) & Mask(extra));
                drop(extra);
            }
            refill();
            entry = lookupLitLen();
        }
        if (FreshWindow && to - distance < readable) {
            ZeroBehindStart(out);
            readable = window + kPieceStart - out.reach;
        }
        CopyWords<kVectorUnits>(to, to - distance, length, distance);
        to += length;
    } while (in <= inLimit && to <= outLimit);

    HandBack(state, in, inStart, bits, bitsLeft);
    const auto pos = static_cast<uint32_t>(to - window);
    out.room -= pos - startPos;
    out.pos = pos;
    if (out.room < 0)
        return FastStop::BadData; // more output than the entry's size
    return stop;
}

// The two copies of DecodeFast, plain and BMI2 (see OZVIK_INFLATE_BMI2).
// Out of line, so that the loop gets the registers to itself.
template <class Tables, bool FreshWindow>
[[gnu::noinline]] FastStop DecodeFastPlain(DecoderState& state, Output& out, const Tables& tables)
{
    return DecodeFastBody<Tables, FreshWindow, false>(state, out, tables);
}

#ifdef OZVIK_INFLATE_BMI2
template <class Tables, bool FreshWindow>
[[gnu::noinline, gnu::target("bmi,bmi2,sse2")]] FastStop DecodeFastBmi2(
    DecoderState& state, Output& out, const Tables& tables)
{
    return DecodeFastBody<Tables, FreshWindow, true>(state, out, tables);
}

bool HasBmi2()
{
    static const bool has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return has;
}
#endif

template <class Tables, bool FreshWindow> FastStop DecodeFastOn(DecoderState& state, Output& out, const Tables& tables)
{
#ifdef OZVIK_INFLATE_BMI2
    if (HasBmi2())
        return DecodeFastBmi2<Tables, FreshWindow>(state, out, tables);
#endif
    return DecodeFastPlain<Tables, FreshWindow>(state, out, tables);
}

// While a distance may still reach before the entry's first byte, the loop
// runs in the copy that checks matches for ReachBehindStart; afterwards in
// the copy without that check.
template <class Tables> FastStop DecodeFast(DecoderState& state, Output& out, const Tables& tables)
{
    if (CanReachBehindStart(out))
        return DecodeFastOn<Tables, true>(state, out, tables);
    return DecodeFastOn<Tables, false>(state, out, tables);
}

// The length of a LONG code, read after its code.
uint32_t LongLength(DecoderState& state)
{
    return kLongLengthBase + ReadBits(state, kLongLengthExtraBits);
}

// The slow path's rest of a match once its length is known: the distance
// code with its extra bits, then the copy.
int32_t DistanceAndCopy(DecoderState& state, Output& out, const Code& dist, uint32_t length)
{
    const uint32_t distEntry = DecodeSlow(state, dist);
    if (distEntry & kInvalid)
        return ZipBadData;
    state.DropBits(static_cast<int>(EntryCodeLength(distEntry)));
    const uint32_t distance = EntryValue(distEntry) + ReadBits(state, EntryExtra(distEntry));
    return CopyMatch(out, distance, length);
}

// Decodes the coded data of one block up to its end-of-block code.
template <class Tables> int32_t DecodeCodes(DecoderState& state, Output& out, const Tables& tables)
{
    const Code litLen{tables.litLen, Tables::litLenWidth};
    const Code dist{tables.dist, Tables::distWidth};
    for (;;) {
        // Short of input for the fast loop, the next block comes in behind
        // the bytes left: the fast loop then reads across the seam, where
        // otherwise the last bytes of each block would go code by code.
        if (InputAhead(state) < kFastEntryMargin)
            state.RefillInputAhead();
        if (state.aborted)
            return ZipAborted;
        if (state.inputExhausted)
            return ZipReadError;
        if (CanDecodeFast(state, out)) {
            const FastStop stop = DecodeFast(state, out, tables);
            // A piece that the last round completed leaves first, as it
            // would have on the way in the slow path.
            if (out.room >= 0)
                if (const int32_t result = FlushIfFull(out))
                    return result;
            if (stop == FastStop::EndOfBlock)
                return ZipOk;
            if (stop == FastStop::BadData)
                return ZipBadData;
            if (stop == FastStop::LongLength)
                if (const int32_t result = DistanceAndCopy(state, out, dist, LongLength(state)))
                    return result;
            continue;
        }
        const uint32_t entry = DecodeSlow(state, litLen);
        if (entry & kInvalid)
            return ZipBadData;
        state.DropBits(static_cast<int>(EntryCodeLength(entry)));
        if (entry & kLiteral) {
            if (const int32_t result = PutLiteral(out, static_cast<uint8_t>(EntryValue(entry))))
                return result;
            continue;
        }
        if (entry & kEndOfBlock)
            return ZipOk;
        const uint32_t length
            = entry & kLongLength ? LongLength(state) : EntryValue(entry) + ReadBits(state, EntryExtra(entry));
        if (const int32_t result = DistanceAndCopy(state, out, dist, length))
            return result;
    }
}

int32_t StoredBlock(DecoderState& state, Output& out)
{
    state.DropBits(state.bitCount & 7);
    const uint32_t length = ReadBits(state, 16);
    const uint32_t complement = ReadBits(state, 16);
    if (length != (~complement & 0xFFFFu))
        return ZipBadData;
    if (length > out.room)
        return ZipBadData; // more output than the entry's size
    out.room -= length;
    uint8_t* const window = state.window;
    for (uint32_t left = length; left > 0;) {
        if (state.aborted)
            return ZipAborted;
        if (state.inputExhausted)
            return ZipReadError;
        if (state.bitCount >= 8) {
            // Whole bytes the bit reader took ahead come first.
            window[out.pos++] = static_cast<uint8_t>(ReadBits(state, 8));
            --left;
        } else if (state.inputPos > state.inputLast) {
            state.RefillInput();
            continue;
        } else {
            const uint32_t chunk
                = std::min({left, static_cast<uint32_t>(state.inputLast + 1 - state.inputPos), out.pieceEnd - out.pos});
            std::memcpy(window + out.pos, state.inputBuffer + state.inputPos, chunk);
            state.inputPos += static_cast<int32_t>(chunk);
            out.pos += chunk;
            left -= chunk;
        }
        if (const int32_t result = FlushIfFull(out))
            return result;
    }
    return ZipOk;
}

// Code lengths of the fixed codes (RFC 1951, 3.2.6).
struct FixedLengths {
    uint8_t litLen[kLitLenSymbols];
    uint8_t dist[kDistSymbols];
};

constexpr FixedLengths MakeFixedLengths()
{
    FixedLengths f{};
    for (unsigned s = 0; s < kLitLenSymbols; ++s)
        f.litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (unsigned s = 0; s < kDistSymbols; ++s)
        f.dist[s] = 5;
    return f;
}

constexpr FixedLengths kFixedLengths = MakeFixedLengths();

// The tables of the fixed codes of an alphabet: the fixed code is complete,
// so building them cannot fail.
struct FixedTables
    : CodeTables<kFixedLitLenWidth, kFixedDistWidth, size_t{1} << kFixedLitLenWidth, size_t{1} << kFixedDistWidth> {
    explicit FixedTables(const Alphabets& alphabets)
    {
        BuildDecodeTable(litLen, std::size(litLen), kFixedLitLenWidth, kFixedLengths.litLen, alphabets.litLen,
            kLitLenSymbols, CodeRule::Complete);
        BuildDecodeTable(dist, std::size(dist), kFixedDistWidth, kFixedLengths.dist, alphabets.dist, kDistSymbols,
            CodeRule::Complete);
    }
};

// Deflate or Deflate64, chosen once per entry: the alphabets that a block's
// tables are built from, the fixed codes' tables built from them, and the
// history.
struct Variant {
    const Alphabets& alphabets;
    const FixedTables& fixed;
    uint32_t history;
};

// The fixed codes' tables are built on first use.
Variant DeflateVariant()
{
    static const FixedTables fixed(kDeflateAlphabets);
    return {kDeflateAlphabets, fixed, kDeflateHistory};
}
Variant Deflate64Variant()
{
    static const FixedTables fixed(kDeflate64Alphabets);
    return {kDeflate64Alphabets, fixed, kDeflate64History};
}

// Code-length symbol `symbol` with the value of its extra bits: a length
// (0 to 15), or a repeat of the last length (16) or of zero (17, 18). Puts
// the lengths at lengths[next] on and advances next.
int32_t PutLengths(uint32_t symbol, uint32_t extra, uint8_t* lengths, unsigned& next, unsigned total)
{
    if (symbol < 16) {
        lengths[next++] = static_cast<uint8_t>(symbol);
        return ZipOk;
    }
    if (symbol == 16 && next == 0)
        return ZipBadData; // repeats a length that was never sent
    const uint8_t value = symbol == 16 ? lengths[next - 1] : 0;
    const unsigned repeat = (symbol == 18 ? 11 : 3) + extra;
    if (repeat > total - next)
        return ZipBadData;
    std::memset(lengths + next, value, repeat);
    next += repeat;
    return ZipOk;
}

// Decodes code-length symbols with the word-wide reader while the input
// buffer holds a whole word ahead; the rest goes through the state's reader.
// A symbol takes at most 14 bits, its code (at most 7 bits) and extra bits
// (at most 7), so a refill serves several symbols: it comes only when fewer
// bits are left. The abort and input-exhausted flags cannot change in here
// (no refill of the input buffer).
int32_t ReadLengthsFast(DecoderState& state, const uint32_t* table, uint8_t* lengths, unsigned& next, unsigned total)
{
    constexpr uint32_t kMaxSymbolBits = 7 + 7;
    static_assert(kRefillBits >= kMaxSymbolBits);
    const int32_t ahead = state.inputLast + 1 - state.inputPos;
    if (ahead < static_cast<int32_t>(sizeof(BitWord)))
        return ZipOk; // also keeps inLimit inside the buffer
    const uint8_t* const inStart = state.inputBuffer + state.inputPos;
    const uint8_t* const inLimit = inStart + (ahead - static_cast<int32_t>(sizeof(BitWord)));
    const uint8_t* in = inStart;
    BitWord bits = state.bitBuffer;
    uint32_t bitsLeft = state.bitCount;
    int32_t result = ZipOk;
    while (next < total) {
        if (bitsLeft < kMaxSymbolBits) {
            if (in > inLimit)
                break;
            Refill(bits, bitsLeft, in);
        }
        const uint32_t entry = table[bits & Mask(kCodeLengthWidth)];
        if (entry & kInvalid) {
            result = ZipBadData;
            break;
        }
        const uint32_t extra = (static_cast<uint32_t>(bits) & Mask(EntryTotalBits(entry))) >> EntryCodeLength(entry);
        bits >>= EntryTotalBits(entry);
        bitsLeft -= EntryTotalBits(entry);
        result = PutLengths(EntryValue(entry), extra, lengths, next, total);
        if (result != ZipOk)
            break;
    }
    HandBack(state, in, inStart, bits, bitsLeft);
    return result;
}

// Reads the code lengths of a dynamic block and builds its two tables.
int32_t ReadDynamicTables(DecoderState& state, const Alphabets& alphabets, BlockTables& tables)
{
    // 5-bit counts: at most 288 literal/length and 32 distance codes, so the
    // counts never exceed the alphabets.
    const unsigned litLenCount = ReadBits(state, 5) + 257;
    const unsigned distCount = ReadBits(state, 5) + 1;
    const unsigned codeLengthCount = ReadBits(state, 4) + 4;
    static_assert(257 + 31 == kLitLenSymbols && 1 + 31 == kDistSymbols);

    uint8_t codeLengthLengths[kCodeLengthSymbols] = {};
    for (unsigned i = 0; i < codeLengthCount; ++i)
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(ReadBits(state, 3));
    if (!BuildDecodeTable(tables.codeLength, kCodeLengthCapacity, kCodeLengthWidth, codeLengthLengths,
            alphabets.codeLength, kCodeLengthSymbols, CodeRule::Complete))
        return ZipBadData;

    // Literal/length and distance lengths form one sequence: repeats may run
    // from one into the other.
    const unsigned total = litLenCount + distCount;
    uint8_t lengths[kLitLenSymbols + kDistSymbols] = {};
    unsigned next = 0;
    if (const int32_t result = ReadLengthsFast(state, tables.codeLength, lengths, next, total))
        return result;
    const Code codeLengthCode{tables.codeLength, kCodeLengthWidth};
    while (next < total) {
        if (state.aborted)
            return ZipAborted;
        if (state.inputExhausted)
            return ZipReadError;
        const uint32_t entry = DecodeSlow(state, codeLengthCode);
        if (entry & kInvalid)
            return ZipBadData;
        state.DropBits(static_cast<int>(EntryCodeLength(entry)));
        if (const int32_t result
            = PutLengths(EntryValue(entry), ReadBits(state, EntryExtra(entry)), lengths, next, total))
            return result;
    }
    if (!BuildDecodeTable(tables.code.litLen, kLitLenCapacity, kLitLenWidth, lengths, alphabets.litLen, litLenCount,
            CodeRule::Complete))
        return ZipBadData;
    // A block without distance codes gets a table of BAD entries: it may
    // hold literals only.
    if (!BuildDecodeTable(tables.code.dist, kDistCapacity, kDistWidth, lengths + litLenCount, alphabets.dist,
            distCount, CodeRule::IncompleteAllowed))
        return ZipBadData;
    return ZipOk;
}

int32_t DynamicBlock(DecoderState& state, Output& out, const Alphabets& alphabets, BlockTables& tables)
{
    if (const int32_t result = ReadDynamicTables(state, alphabets, tables))
        return result;
    return DecodeCodes(state, out, tables.code);
}

int32_t DecodeBlocks(DecoderState& state, Output& out, const Variant& variant)
{
    BlockTables tables; // left uninitialised: each block builds what it reads
    for (bool final = false; !final;) {
        if (state.aborted)
            return ZipAborted;
        if (state.inputExhausted)
            return ZipReadError;
        final = ReadBits(state, 1) != 0;
        int32_t result = ZipBadData; // block type 3
        switch (ReadBits(state, 2)) {
        case 0:
            result = StoredBlock(state, out);
            break;
        case 1:
            result = DecodeCodes(state, out, variant.fixed);
            break;
        case 2:
            result = DynamicBlock(state, out, variant.alphabets, tables);
            break;
        default:
            break;
        }
        if (result != ZipOk)
            return result;
    }
    return ZipOk;
}

int32_t DecodeEntry(DecoderState& state, const Variant& variant)
{
    state.ResetInput();
    Output out{state, kPieceStart, kPieceStart + WindowSize, state.outputSize == kSizeUnknown ? kNoLimit : state.outputSize,
        variant.history};
    int32_t result = DecodeBlocks(state, out, variant);
    // Once the input is exhausted the reader hands out stale bytes; whatever
    // they decode to, the fault is the missing input. That holds for an end
    // too: stale bytes that complete the last code as the final block's end
    // are no stream end. A whole stream never exhausts the input, since the
    // reader takes a byte only when a code needs it.
    if ((result == ZipBadData || result == ZipOk) && state.inputExhausted)
        result = ZipReadError;
    const uint32_t pieceStart = out.pieceEnd - WindowSize;
    const auto pieceFill = static_cast<int32_t>(out.pos - pieceStart);
    state.windowPos = static_cast<uint16_t>(pieceFill);
    // The bit reader keeps what it holds: a data descriptor may follow.
    if (result == ZipOk && !state.FlushBytes(state.window + pieceStart, pieceFill))
        result = ZipWriteError;
    return result;
}

} // namespace
} // namespace inflate

int32_t Inflate(DecoderState& state)
{
    return inflate::DecodeEntry(state, inflate::DeflateVariant());
}

int32_t Inflate64(DecoderState& state)
{
    return inflate::DecodeEntry(state, inflate::Deflate64Variant());
}
