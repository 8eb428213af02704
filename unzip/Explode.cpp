// Method 6, imploding (PKWARE APPNOTE 5.3). Format notes:
//   The data starts with two or three Shannon-Fano tree descriptions, read as
//   whole bytes: [literal tree, 256 codes, only with flag bit 2] length tree
//   (64 codes), distance tree (64 codes). Each is a byte c, then c + 1 bytes:
//   low nibble + 1 = code length, high nibble + 1 = how many consecutive
//   codes have it.
//   Then, least significant bit first: 1 = literal (tree code, or 8 plain
//   bits with two trees); 0 = match: 6 (4K dictionary) or 7 (8K, flag bit 1)
//   low distance bits, the distance tree's symbol as the high bits, the
//   length tree's symbol (63 takes 8 more plain bits) plus the minimum match,
//   3 with a literal tree and 2 without; distance = high:low + 1.
//
// The Shannon-Fano codes of a complete tree are the canonical Huffman codes
// of the same lengths with every bit inverted (APPNOTE builds them from the
// longest code up, where Huffman starts from the shortest), so the tables
// below are ordinary canonical tables looked up with the inverted input bits.
#include "DecoderState.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxCodeLength = 16;
// Beyond this compressed size the distance table takes one more lookup bit.
constexpr int64_t kLargeEntry = 200000;

// A decoding table entry.
//   kSymbol: value = the symbol; bits = code length (in a second-level
//            table: the code length minus the first-level width)
//   kLink:   value = index of a second-level table in the same vector;
//            bits = the number of further bits that index it
// A complete code fills every slot, so there is no invalid entry.
struct TableEntry {
    uint16_t value;
    uint8_t bits;
    uint8_t kind;
};
static_assert(sizeof(TableEntry) == 4, "table entries stay one word");
constexpr uint8_t kSymbol = 0;
constexpr uint8_t kLink = 1;

struct DecodeTable {
    int rootBits = 0;
    std::vector<TableEntry> entries;
};

uint32_t ReverseBits(uint32_t code, int length)
{
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        reversed = reversed << 1 | (code & 1);
    return reversed;
}

// Builds the table of the canonical code with the given lengths (1 to 16
// each), indexed by rootBits bits in reading order, longer codes continuing
// in second-level tables. False for an over-subscribed or incomplete set.
bool BuildTable(const uint8_t* lengths, int count, int rootBits, DecodeTable& table)
{
    int perLength[kMaxCodeLength + 1] = {};
    for (int symbol = 0; symbol < count; ++symbol)
        ++perLength[lengths[symbol]];
    int32_t left = 1;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - perLength[length];
        if (left < 0)
            return false;
    }
    if (left != 0)
        return false;

    uint32_t nextCode[kMaxCodeLength + 2] = {};
    for (int length = 1; length <= kMaxCodeLength; ++length)
        nextCode[length + 1] = (nextCode[length] + static_cast<uint32_t>(perLength[length])) << 1;
    std::vector<uint32_t> codes(static_cast<size_t>(count));
    for (int symbol = 0; symbol < count; ++symbol)
        codes[symbol] = ReverseBits(nextCode[lengths[symbol]]++, lengths[symbol]);

    // Second-level tables: one per first-level slot that long codes share,
    // as wide as the longest of them needs.
    const uint32_t rootSize = 1u << rootBits;
    std::vector<uint8_t> subBits(rootSize, 0);
    for (int symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] > rootBits) {
            uint8_t& bits = subBits[codes[symbol] & (rootSize - 1)];
            bits = std::max<uint8_t>(bits, static_cast<uint8_t>(lengths[symbol] - rootBits));
        }
    table.rootBits = rootBits;
    table.entries.assign(rootSize, TableEntry{0, 0, kSymbol});
    for (uint32_t slot = 0; slot < rootSize; ++slot)
        if (subBits[slot]) {
            table.entries[slot] = TableEntry{static_cast<uint16_t>(table.entries.size()), subBits[slot], kLink};
            table.entries.resize(table.entries.size() + (size_t{1} << subBits[slot]));
        }
    for (int symbol = 0; symbol < count; ++symbol) {
        const int length = lengths[symbol];
        const uint32_t code = codes[symbol];
        const auto value = static_cast<uint16_t>(symbol);
        if (length <= rootBits) {
            for (uint32_t slot = code; slot < rootSize; slot += 1u << length)
                table.entries[slot] = TableEntry{value, static_cast<uint8_t>(length), kSymbol};
            continue;
        }
        const TableEntry link = table.entries[code & (rootSize - 1)];
        const int rest = length - rootBits;
        for (uint32_t slot = code >> rootBits; slot < (1u << link.bits); slot += 1u << rest)
            table.entries[link.value + slot] = TableEntry{value, static_cast<uint8_t>(rest), kSymbol};
    }
    return true;
}

// Decodes one symbol; the stream holds the codes with their bits inverted.
uint16_t DecodeSymbol(const DecodeTable& table, DecoderState& state)
{
    const uint32_t rootMask = (1u << table.rootBits) - 1;
    state.NeedBits(table.rootBits);
    TableEntry entry = table.entries[~state.bitBuffer & rootMask];
    if (entry.kind == kLink) {
        state.NeedBits(table.rootBits + entry.bits);
        const uint32_t index = (~state.bitBuffer >> table.rootBits) & ((1u << entry.bits) - 1);
        entry = table.entries[entry.value + index];
        state.DropBits(table.rootBits);
    }
    state.DropBits(entry.bits);
    return entry.value;
}

uint32_t TakeBits(DecoderState& state, int count)
{
    state.NeedBits(count);
    const uint32_t value = state.bitBuffer & ((1u << count) - 1);
    state.DropBits(count);
    return value;
}

// Reads one tree description (whole bytes) and builds its table.
bool ReadTree(DecoderState& state, int count, int rootBits, DecodeTable& table)
{
    uint8_t lengths[256];
    const int groups = state.TakeByte() + 1;
    int filled = 0;
    for (int group = 0; group < groups; ++group) {
        const uint8_t byte = state.TakeByte();
        const auto length = static_cast<uint8_t>((byte & 0x0F) + 1);
        const int repeat = (byte >> 4) + 1;
        if (filled + repeat > count)
            return false;
        for (int i = 0; i < repeat; ++i)
            lengths[filled++] = length;
    }
    return filled == count && BuildTable(lengths, count, rootBits, table);
}

} // namespace

int32_t Explode(DecoderState& state)
{
    const bool literalTree = (state.flags & kFlagLiteralTree) != 0;
    const int lowDistanceBits = (state.flags & kFlagBigDictionary) ? 7 : 6;
    const uint32_t minimumMatch = literalTree ? 3 : 2;

    state.ResetInput();
    DecodeTable literals;
    DecodeTable lengths;
    DecodeTable distances;
    if (literalTree && !ReadTree(state, 256, 9, literals))
        return ZipBadData;
    if (!ReadTree(state, 64, 7, lengths) || !ReadTree(state, 64, state.inputSize > kLargeEntry ? 8 : 7, distances))
        return ZipBadData;

    state.bitBuffer = 0;
    state.bitCount = 0;
    state.windowPos = 0;
    int64_t remaining = static_cast<uint32_t>(state.outputSize);
    while (remaining > 0 && !state.aborted && !state.inputExhausted) {
        if (TakeBits(state, 1)) {
            const auto byte = static_cast<uint8_t>(literalTree ? DecodeSymbol(literals, state) : TakeBits(state, 8));
            state.window[state.windowPos++] = byte;
            if (state.windowPos == WindowSize) {
                if (!state.FlushWindow(WindowSize))
                    return ZipWriteError;
                state.windowPos = 0;
            }
            --remaining;
            continue;
        }
        const uint32_t low = TakeBits(state, lowDistanceBits);
        const uint32_t distance = (uint32_t{DecodeSymbol(distances, state)} << lowDistanceBits) + low + 1;
        uint32_t length = DecodeSymbol(lengths, state);
        if (length == 63)
            length += TakeBits(state, 8);
        length += minimumMatch;
        if (!state.CopyMatch(distance, length))
            return ZipWriteError;
        remaining -= length;
    }
    if (state.aborted)
        return ZipAborted;
    if (!state.FlushWindow(state.windowPos))
        return ZipWriteError;
    return state.inputExhausted ? ZipReadError : ZipOk;
}
