/*
 * Decodes an LZMA stream into a circular history buffer and hands the bytes to a sink straight
 * from that buffer. The order of calls is Allocate, SetProperties, ResetDictionary, ResetState,
 * StartRange, Decode and a last Flush, since Decode can return with bytes still waiting. Decode
 * cuts the output into pieces that end at a flush or at the buffer's end, and DecodeSymbols fills
 * one piece at a time. Position, range, code, state and recent distances are stored between calls,
 * so decoding can stop after a piece and go on in the next.
 */
#include "LzmaDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// States below 7 mean that the last symbol was a literal or that nothing was decoded yet; 7 to 11
// follow a match.
constexpr uint32_t kStates = 12;
constexpr uint32_t kMaxPosStates = 16; // pb up to 4
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kProbabilityBits = 11;
constexpr uint16_t kHalf = 1u << (kProbabilityBits - 1);
constexpr uint32_t kMoveBits = 5;
constexpr uint32_t kEndPosModelIndex = 14; // distance slots below it code their low bits with probabilities
constexpr uint32_t kAlignBits = 4;
constexpr uint32_t kMatchMinLength = 2;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu; // the distance that ends a stream
// Per literal context, 0x100 entries for plain literals and twice 0x100 for literals after a
// match, chosen by the bit of the byte at rep0.
constexpr uint32_t kLiteralCoderSize = 0x300;

// A length coder: choice, choice 2, 3-bit low and middle trees per position state, an 8-bit high tree.
constexpr uint32_t kLenChoice = 0;
constexpr uint32_t kLenChoice2 = 1;
constexpr uint32_t kLenLow = 2;
constexpr uint32_t kLenMid = kLenLow + kMaxPosStates * 8;
constexpr uint32_t kLenHigh = kLenMid + kMaxPosStates * 8;
constexpr uint32_t kLenCoderSize = kLenHigh + 256;

// Where each group of probabilities lies.
constexpr uint32_t kIsMatch = 0;
constexpr uint32_t kIsRep = kIsMatch + kStates * kMaxPosStates;
constexpr uint32_t kIsRepG0 = kIsRep + kStates;
constexpr uint32_t kIsRepG1 = kIsRepG0 + kStates;
constexpr uint32_t kIsRepG2 = kIsRepG1 + kStates;
constexpr uint32_t kIsRep0Long = kIsRepG2 + kStates;
constexpr uint32_t kPosSlot = kIsRep0Long + kStates * kMaxPosStates; // 4 trees of 6 bits
constexpr uint32_t kSpecPos = kPosSlot + 4 * 64; // index 0 unused
// The last slot of the group above, 13, starts at 96 - 13 = 83 and its 5-bit tree adds at most 31,
// so the highest index is 114 = 128 - 14.
constexpr uint32_t kAlign = kSpecPos + 1 + 128 - kEndPosModelIndex;
constexpr uint32_t kLenCoder = kAlign + (1u << kAlignBits);
constexpr uint32_t kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr uint32_t kLiteral = kRepLenCoder + kLenCoderSize;

uint32_t ProbabilityCount(uint32_t literalBits) { return kLiteral + (kLiteralCoderSize << literalBits); }

// The range decoder in locals of the decoding loop: the input pointer, the
// end of the loaded bytes, range and code.
struct RangeDecoder {
    DecoderState& state;
    // Runs ahead of state.inputPos, so a method must store in - inputBuffer there before other
    // code reads input.
    const uint8_t* in;
    const uint8_t* end;
    uint32_t range;
    uint32_t code;

    uint8_t Next()
    {
        if (in == end) [[unlikely]] {
            // Past the end RefillInput leaves the old block in place and
            // flags it; the loop stops at its next symbol.
            state.RefillInput();
            in = state.inputBuffer;
            end = in + state.inputLast + 1;
        }
        return *in++;
    }
    void Normalize()
    {
        // One byte is enough: probabilities stay within 31 to 2017, so a bit leaves at least 31 *
        // 2^13 of a range of 2^24, and a shift by 8 lifts that above 2^24 again.
        if (range < kTopValue) {
            range <<= 8;
            code = (code << 8) | Next();
        }
    }
    // Normalises before each bit, so the stream's last normalisation is left
    // for RangeFinished.
    uint32_t Bit(uint16_t* probability)
    {
        Normalize();
        const uint32_t p = *probability;
        // Splits the range by p, the chance of a 0 out of 2048. From p = 1024 a 0 leads to 1056
        // and a 1 to 992.
        const uint32_t bound = (range >> kProbabilityBits) * p;
        if (code < bound) {
            range = bound;
            *probability = static_cast<uint16_t>(p + (((1u << kProbabilityBits) - p) >> kMoveBits));
            return 0;
        }
        range -= bound;
        code -= bound;
        *probability = static_cast<uint16_t>(p - (p >> kMoveBits));
        return 1;
    }
    template <uint32_t Bits>
    uint32_t Tree(uint16_t* probabilities)
    {
        // m is a tree node: the root is 1, the children of m are 2m and 2m + 1. Bits 1, 0, 1 of a
        // 3-bit tree lead to 3, 6, 13, and 13 - 8 gives 5.
        uint32_t m = 1;
        for (uint32_t i = 0; i < Bits; ++i)
            m = (m << 1) | Bit(probabilities + m);
        return m - (1u << Bits);
    }
    uint32_t ReverseTree(uint16_t* probabilities, uint32_t bits)
    {
        uint32_t m = 1;
        uint32_t symbol = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            const uint32_t bit = Bit(probabilities + m);
            m = (m << 1) | bit;
            // The first bit is the lowest of the result, while m follows the order of arrival:
            // bits 1, 0, 0 give 1 here and 4 in Tree.
            symbol |= bit << i;
        }
        return symbol;
    }
    uint32_t DirectBits(uint32_t count)
    {
        uint32_t result = 0;
        // Runs at least once, so count must not be 0; Distance passes 2 (slot 14) to 26 (slot 63).
        do {
            Normalize();
            range >>= 1;
            // Tries the bit as 1. If code was below the halved range, the subtraction wraps and
            // sets the top bit, and the mask adds the range back.
            code -= range;
            const uint32_t mask = 0u - (code >> 31); // all ones when the bit is 0
            code += range & mask;
            result = (result << 1) + (mask + 1);
        } while (--count);
        return result;
    }
    // A match length less kMatchMinLength, 0 to 271.
    uint32_t Length(uint16_t* coder, uint32_t posState)
    {
        if (!Bit(coder + kLenChoice))
            return Tree<3>(coder + kLenLow + posState * 8);
        if (!Bit(coder + kLenChoice2))
            return 8 + Tree<3>(coder + kLenMid + posState * 8);
        return 16 + Tree<8>(coder + kLenHigh);
    }
    // A match distance less one; kEndMarker for the end marker.
    uint32_t Distance(uint16_t* probabilities, uint32_t length)
    {
        // length still lacks kMatchMinLength, so matches of 2, 3, 4 and 5 or more bytes use the
        // four slot trees.
        const uint32_t lengthState = std::min<uint32_t>(length, 3);
        const uint32_t slot = Tree<6>(probabilities + kPosSlot + lengthState * 64);
        if (slot < 4)
            return slot;
        // A slot holds the distance's two top bits and the number of bits below them. Slot 10
        // gives directBits 4 and a start of 2 << 4 = 32, so it covers 32 to 47.
        const uint32_t directBits = (slot >> 1) - 1;
        uint32_t distance = (2 | (slot & 1)) << directBits;
        // distance - slot is the offset of the slot's tree: 0 for slot 4, 1 for slot 5, 2 for slot
        // 6. The trees do not overlap, as their nodes count from 1.
        if (slot < kEndPosModelIndex)
            return distance + ReverseTree(probabilities + kSpecPos + distance - slot, directBits);
        // Slot 63 with all its bits set gives 0xC0000000 + 0x3FFFFFF0 + 15, which is kEndMarker.
        distance += DirectBits(directBits - kAlignBits) << kAlignBits;
        return distance + ReverseTree(probabilities + kAlign, kAlignBits);
    }
};

// Three literals lead from a match state back to 0, for example 7, 4, 1, 0 or 11, 5, 2, 0.
uint32_t StateAfterLiteral(uint32_t state) { return state < 4 ? 0 : state < 10 ? state - 3 : state - 6; }

} // namespace

LzmaDecoder::LzmaDecoder(DecoderState& state, LzmaSink& sink)
    : m_state(state)
    , m_sink(sink)
{ }

int32_t LzmaDecoder::Allocate(uint32_t dictionaryBytes, uint32_t literalBits)
{
    // A multiple of 16, so that the position in the buffer gives the
    // position states and literal positions (pb and lp are at most 4) across wraps.
    dictionaryBytes = (std::max(dictionaryBytes, 16u) + 15) & ~15u;
    // A large enough buffer is kept, so m_dictionarySize can exceed the size asked for. New memory
    // is not cleared; the two resets must run before decoding.
    if (dictionaryBytes > m_dictionarySize) {
        m_dictionary.reset(new (std::nothrow) uint8_t[dictionaryBytes]);
        m_dictionarySize = m_dictionary ? dictionaryBytes : 0;
        if (!m_dictionary)
            return ZipMemoryLimit;
    }
    if (!m_probabilities || literalBits > m_literalBits) {
        m_probabilities.reset(new (std::nothrow) uint16_t[ProbabilityCount(literalBits)]);
        m_literalBits = m_probabilities ? literalBits : 0;
        if (!m_probabilities)
            return ZipMemoryLimit;
    }
    return ZipOk;
}

bool LzmaDecoder::SetProperties(uint8_t properties)
{
    // The byte is (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2, and 224 is the largest
    // valid value.
    if (properties >= 9 * 5 * 5)
        return false;
    m_lc = properties % 9u;
    m_lp = properties / 9u % 5u;
    m_pb = properties / 45u;
    // The literal contexts need 2^(lc + lp) coders, so the sum must fit what Allocate reserved.
    // The members are already changed when this fails, so ResetState must not follow a false
    // return.
    return m_lc + m_lp <= m_literalBits;
}

void LzmaDecoder::ResetDictionary()
{
    m_pos = 0;
    m_flushed = 0;
    m_full = 0;
    m_pendingLength = 0;
    m_dictionary[m_dictionarySize - 1] = 0; // the byte before the first: literals after it use context 0
}

void LzmaDecoder::ResetState()
{
    std::fill_n(m_probabilities.get(), ProbabilityCount(m_lc + m_lp), kHalf);
    m_state12 = 0;
    std::fill(std::begin(m_reps), std::end(m_reps), 0u);
    m_pendingLength = 0;
}

int32_t LzmaDecoder::StartRange()
{
    RangeDecoder rc{m_state, m_state.inputBuffer + m_state.inputPos, m_state.inputBuffer + m_state.inputLast + 1, 0, 0};
    const uint8_t first = rc.Next();
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | rc.Next();
    m_state.inputPos = static_cast<int32_t>(rc.in - m_state.inputBuffer);
    m_range = 0xFFFFFFFFu;
    m_code = code;
    // Checked before the values are judged, because Next returns stale bytes past the end. After
    // that, the first byte must be 0 and the code below the initial range.
    if (m_state.inputExhausted)
        return ZipReadError;
    return first == 0 && code != m_range ? ZipOk : ZipBadData;
}

bool LzmaDecoder::RangeFinished()
{
    RangeDecoder rc{m_state, m_state.inputBuffer + m_state.inputPos, m_state.inputBuffer + m_state.inputLast + 1,
        m_range, m_code};
    // Does the step that Bit leaves for the next symbol. FinishAtSize can still call DecodeMarker
    // afterwards: the range is then large enough for the next Bit to skip this step.
    rc.Normalize();
    m_state.inputPos = static_cast<int32_t>(rc.in - m_state.inputBuffer);
    m_range = rc.range;
    m_code = rc.code;
    return m_code == 0 && !m_state.inputExhausted;
}

int32_t LzmaDecoder::Flush()
{
    const uint32_t count = m_pos - m_flushed;
    if (count > 0 && !m_sink.Put(m_dictionary.get() + m_flushed, static_cast<int32_t>(count)))
        return ZipWriteError;
    m_flushed = m_pos;
    // The position wraps only when the buffer is filled to its last byte, so the bytes from
    // m_flushed to m_pos are one block. m_full stays, as the old bytes remain history.
    if (m_pos == m_dictionarySize)
        m_pos = m_flushed = 0;
    return m_state.aborted ? ZipAborted : ZipOk;
}

int32_t LzmaDecoder::FlushIfFull()
{
    // After ZipOk, m_pos lies below both limits, so the room that the callers compute next is at
    // least 1 and their loops advance.
    if (m_pos - m_flushed < static_cast<uint32_t>(WindowSize) && m_pos < m_dictionarySize)
        return ZipOk;
    return Flush();
}

int32_t LzmaDecoder::FinishPendingMatch()
{
    // Copies the rest of a match that stopped at a flush, in the same pieces.
    while (m_pendingLength > 0) {
        const uint32_t room = std::min(m_dictionarySize, m_flushed + WindowSize) - m_pos;
        uint32_t n = std::min(m_pendingLength, room);
        m_pendingLength -= n;
        // m_reps[0] is the distance less one, which DecodeSymbols has checked against the history.
        // Copying byte by byte lets a short distance repeat bytes just written.
        uint32_t from = m_pos >= m_reps[0] + 1 ? m_pos - m_reps[0] - 1 : m_pos + m_dictionarySize - m_reps[0] - 1;
        uint8_t* dictionary = m_dictionary.get();
        while (n-- > 0) {
            dictionary[m_pos++] = dictionary[from];
            if (++from == m_dictionarySize)
                from = 0;
        }
        // Must precede FlushIfFull, which may set m_pos to 0. m_full follows m_pos until the
        // buffer is first filled and then stays at its size.
        m_full = m_full == m_dictionarySize ? m_full : m_pos;
        if (const int32_t result = FlushIfFull(); result != ZipOk)
            return result;
    }
    return ZipOk;
}

int32_t LzmaDecoder::Decode(uint64_t limit, bool markerAllowed, bool& marker)
{
    marker = false;
    for (;;) {
        if (m_pendingLength > 0) {
            // With a limit of 100 and a match of 5 bytes after 98, DecodeSymbols writes 2 and
            // leaves 3 pending; the limit is then 0 and the rest is refused here.
            if (m_pendingLength > limit)
                return ZipBadData; // a match runs past the end of its chunk or of the entry
            limit -= m_pendingLength;
            if (const int32_t result = FinishPendingMatch(); result != ZipOk)
                return result;
        }
        if (limit == 0)
            return ZipOk;
        // Flushed as soon as full, so there is room before the piece's end and the buffer's.
        const uint32_t room = std::min(m_dictionarySize, m_flushed + WindowSize) - m_pos;
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(limit, room));
        const uint32_t start = m_pos;
        int32_t result = DecodeSymbols(m_pos + piece, markerAllowed, marker);
        limit -= m_pos - start;
        // Comes before the flush so that bytes decoded from stale input do not reach the sink, and
        // before the result so that truncated input counts as a read error.
        if (m_state.inputExhausted)
            return ZipReadError;
        if (result != ZipOk || (result = FlushIfFull()) != ZipOk)
            return result;
        if (marker)
            return ZipOk;
    }
}

int32_t LzmaDecoder::DecodeSymbols(uint32_t stop, bool markerAllowed, bool& marker)
{
    RangeDecoder rc{m_state, m_state.inputBuffer + m_state.inputPos, m_state.inputBuffer + m_state.inputLast + 1,
        m_range, m_code};
    uint16_t* const probabilities = m_probabilities.get();
    uint8_t* const dictionary = m_dictionary.get();
    const uint32_t size = m_dictionarySize;
    // Until the buffer wraps, the history is what lies in front of pos.
    const bool wrapped = m_full == size;
    const uint32_t pbMask = (1u << m_pb) - 1;
    const uint32_t lpMask = (1u << m_lp) - 1;
    const uint32_t lc = m_lc;
    uint32_t pos = m_pos;
    uint32_t state = m_state12;
    uint32_t rep0 = m_reps[0], rep1 = m_reps[1], rep2 = m_reps[2], rep3 = m_reps[3];
    uint32_t pending = 0;
    int32_t result = ZipOk;
    // Past the end of the input the range decoder reads the stale block that
    // RefillInput leaves; what it decodes from it stays within stop, and
    // Decode refuses it.
    while (pos < stop) {
        const uint32_t posState = pos & pbMask;
        if (!rc.Bit(probabilities + kIsMatch + (state << 4) + posState)) {
            // At pos 0 this is the buffer's last byte: the one written before the wrap, or the 0
            // from ResetDictionary.
            const uint32_t previous = dictionary[(pos ? pos : size) - 1];
            // The context joins lp low bits of the position with lc high bits of the previous
            // byte: with lc 3 and lp 0, 0x65 >> 5 selects coder 3.
            uint16_t* literal = probabilities + kLiteral
                + kLiteralCoderSize * (((pos & lpMask) << lc) + (previous >> (8 - lc)));
            uint32_t symbol = 1;
            if (state >= 7) {
                // After a match the byte at rep0 selects the probabilities
                // (0x100 + its bit * 0x100 + symbol) until a bit differs from
                // it; offset is 0x100 until then and 0 after, without a branch.
                uint32_t match = dictionary[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
                uint32_t offset = 0x100;
                do {
                    match <<= 1;
                    const uint32_t matchBit = match & offset;
                    const uint32_t bit = rc.Bit(literal + offset + matchBit + symbol);
                    symbol = (symbol << 1) | bit;
                    // Equal bits keep 0x100: 1 and 1 give 0x100 & 0x100, 0 and 0 give 0x100 & ~0.
                    // Different bits give 0, which also makes each later matchBit 0.
                    offset &= bit ? matchBit : ~matchBit;
                } while (symbol < 0x100);
            } else {
                do
                    symbol = (symbol << 1) | rc.Bit(literal + symbol);
                while (symbol < 0x100);
            }
            dictionary[pos++] = static_cast<uint8_t>(symbol);
            state = StateAfterLiteral(state);
            continue;
        }
        uint32_t length;
        if (!rc.Bit(probabilities + kIsRep + state)) {
            // The length is read first because it selects the slot tree of the distance.
            length = rc.Length(probabilities + kLenCoder, posState);
            state = state < 7 ? 7 : 10;
            const uint32_t distance = rc.Distance(probabilities, length);
            // Tested before the recent distances shift, so the marker does not become one of them.
            if (distance == kEndMarker) {
                marker = markerAllowed;
                result = markerAllowed ? ZipOk : ZipBadData;
                break;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        } else {
            if (!rc.Bit(probabilities + kIsRepG0 + state)) {
                if (!rc.Bit(probabilities + kIsRep0Long + (state << 4) + posState)) {
                    // This one-byte repeat skips the check further down, so it needs its own; with
                    // no history, even rep0 = 0 is refused.
                    if (rep0 >= (wrapped ? size : pos)) {
                        result = ZipBadData;
                        break;
                    }
                    state = state < 7 ? 9 : 11;
                    // With pos 2, rep0 5 and size 4096 the source is 2 + 4096 - 5 - 1 = 4092, six
                    // bytes back across the wrap.
                    dictionary[pos] = dictionary[pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                // The chosen distance moves to the front and those before it move down one: 10,
                // 20, 30, 40 with rep2 chosen becomes 30, 10, 20, 40.
                uint32_t distance;
                if (!rc.Bit(probabilities + kIsRepG1 + state)) {
                    distance = rep1;
                } else {
                    if (!rc.Bit(probabilities + kIsRepG2 + state)) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = rc.Length(probabilities + kRepLenCoder, posState);
            state = state < 7 ? 8 : 11;
        }
        // With 5 bytes of history, rep0 = 4 reaches the first byte and 5 is refused.
        if (rep0 >= (wrapped ? size : pos)) {
            result = ZipBadData; // a distance beyond the history
            break;
        }
        length += kMatchMinLength;
        const uint32_t n = std::min(length, stop - pos);
        pending = length - n;
        uint8_t* out = dictionary + pos;
        uint32_t from = pos > rep0 ? pos - rep0 - 1 : pos + size - rep0 - 1;
        // A source behind pos ends before pos + n, which is at most stop, so it cannot wrap.
        // memcpy needs blocks that do not overlap, hence the test of the distance against n.
        if (from < pos) {
            const uint8_t* source = dictionary + from;
            if (rep0 + 1 >= n)
                std::memcpy(out, source, n);
            else
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = source[i]; // a short distance repeats its bytes
        } else {
            // The source lies in the older part of the buffer, at or after pos, and may run over
            // its end to index 0.
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = dictionary[from];
                if (++from == size)
                    from = 0;
            }
        }
        pos += n;
        if (pending > 0)
            break;
    }
    m_state.inputPos = static_cast<int32_t>(rc.in - m_state.inputBuffer);
    m_range = rc.range;
    m_code = rc.code;
    m_pos = pos;
    m_full = wrapped ? size : pos;
    m_state12 = state;
    m_reps[0] = rep0;
    m_reps[1] = rep1;
    m_reps[2] = rep2;
    m_reps[3] = rep3;
    m_pendingLength = pending;
    return result;
}

int32_t LzmaDecoder::DecodeMarker()
{
    RangeDecoder rc{m_state, m_state.inputBuffer + m_state.inputPos, m_state.inputBuffer + m_state.inputLast + 1,
        m_range, m_code};
    uint16_t* const probabilities = m_probabilities.get();
    const uint32_t posState = m_pos & ((1u << m_pb) - 1);
    // Decodes one symbol without writing output. The second bit is in the stream only if the first
    // is 1, so the short circuit matters; m_state12 is not advanced, so no further symbols can
    // follow.
    bool isMarker = rc.Bit(probabilities + kIsMatch + (m_state12 << 4) + posState)
        && !rc.Bit(probabilities + kIsRep + m_state12);
    if (isMarker) {
        const uint32_t length = rc.Length(probabilities + kLenCoder, posState);
        isMarker = rc.Distance(probabilities, length) == kEndMarker;
    }
    m_state.inputPos = static_cast<int32_t>(rc.in - m_state.inputBuffer);
    m_range = rc.range;
    m_code = rc.code;
    if (m_state.inputExhausted)
        return ZipReadError;
    return isMarker ? ZipOk : ZipBadData;
}

// Copies stored bytes past the range decoder but into the dictionary, so later matches can refer
// to them. Up to a window of them may still wait for Flush on return.
int32_t LzmaDecoder::CopyUncompressed(uint32_t length)
{
    while (length > 0) {
        if (m_state.inputPos > m_state.inputLast)
            m_state.RefillInput();
        if (m_state.inputExhausted)
            return ZipReadError;
        const uint32_t room = std::min(m_dictionarySize, m_flushed + WindowSize) - m_pos;
        // Bounded by the bytes still wanted, the room before a flush or the buffer's end, and the
        // loaded input, so neither side of the copy wraps.
        const uint32_t n = std::min({length, room, static_cast<uint32_t>(m_state.inputLast + 1 - m_state.inputPos)});
        std::memcpy(m_dictionary.get() + m_pos, m_state.inputBuffer + m_state.inputPos, n);
        m_state.inputPos += static_cast<int32_t>(n);
        m_pos += n;
        m_full = m_full == m_dictionarySize ? m_full : m_pos;
        length -= n;
        if (const int32_t result = FlushIfFull(); result != ZipOk)
            return result;
    }
    return ZipOk;
}
