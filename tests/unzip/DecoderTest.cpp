// The shrink and implode decoders on memory, with hand-assembled streams:
// the code-size and partial-clear controls, the tree descriptions, and bad
// data of every kind that each decoder recognises.
#include "UnzipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// --- Unshrink ---

Bytes ShrinkCodes(std::initializer_list<std::pair<uint32_t, int>> codes)
{
    BitWriter writer;
    for (const auto& [code, bits] : codes)
        writer.Put(code, bits);
    return writer.Finish();
}

TEST(Unshrink, DecodesStringsPartialClearAndWiderCodes)
{
    // a b 257(ab) c | 256,2 frees 258(abc), the only leaf | d 258(now cd) 257(ab) | 256,1 | e at 10 bits
    const Bytes stream = ShrinkCodes({{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {256, 9}, {2, 9}, {'d', 9}, {258, 9},
        {257, 9}, {256, 9}, {1, 9}, {'e', 10}});
    const Decoded decoded = Decode(Unshrink, stream, 11);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, "ababcdcdabe");
}

TEST(Unshrink, ACodeDefinedByItsOwnUseRepeatsThePreviousString)
{
    // a b 257(ab) 259: the code being defined right now = previous string + its first byte
    const Decoded decoded = Decode(Unshrink, ShrinkCodes({{'a', 9}, {'b', 9}, {257, 9}, {259, 9}}), 7);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, "abababa");
}

TEST(Unshrink, InputFedByteByByteDecodesTheSame)
{
    BitWriter writer;
    for (int i = 0; i < 3000; ++i)
        writer.Put(i % 7 == 6 ? 257 + i / 7 % 40 : 'a' + i % 26, 9);
    const Bytes stream = writer.Finish();
    const Decoded whole = Decode(Unshrink, stream, kSizeUnknown);
    const Decoded byteByByte = Decode(Unshrink, stream, kSizeUnknown, 0, -1, 1);
    EXPECT_EQ(whole.result, ZipOk);
    EXPECT_EQ(byteByByte.result, ZipOk);
    EXPECT_GT(whole.output.size(), 3000u);
    EXPECT_EQ(byteByByte.output, whole.output);
}

TEST(Unshrink, WritesIn767ByteBlocks)
{
    BitWriter writer;
    for (int i = 0; i < 1000; ++i)
        writer.Put('x', 9);
    const Decoded decoded = Decode(Unshrink, writer.Finish(), 1000);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, Bytes(1000, 'x'));
    EXPECT_EQ(decoded.writes, (std::vector<int32_t>{767, 233}));
}

TEST(Unshrink, BadControlSequences)
{
    BitWriter tooWide;
    tooWide.Put('a', 9);
    int size = 9;
    for (; size <= 13; ++size) {
        tooWide.Put(256, size);
        tooWide.Put(1, size);
    }
    tooWide.Put('b', 13);
    EXPECT_EQ(Decode(Unshrink, tooWide.Finish(), 2).result, ZipBadData) << "256,1 beyond 13 bits";
    EXPECT_EQ(Decode(Unshrink, ShrinkCodes({{'a', 9}, {256, 9}, {3, 9}, {'b', 9}}), 2).result, ZipBadData);
}

TEST(Unshrink, SizesInADataDescriptorAreNotSupported)
{
    EXPECT_EQ(Decode(Unshrink, ShrinkCodes({{'a', 9}}), kSizeUnknown, 8, kSizeUnknown).result, ZipUnsupported);
}

TEST(Unshrink, ShortInputEndsWithoutReadError)
{
    // The declared size covers two codes; the check of the CRC-32 decides about the rest.
    const Decoded decoded = Decode(Unshrink, ShrinkCodes({{'a', 9}, {'b', 9}, {'c', 9}}), 3, 0, 3);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, "ab");
}

TEST(Unshrink, AnEmptyEntryWritesNothing)
{
    const Decoded decoded = Decode(Unshrink, "", 0);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, "");
}

TEST(Unshrink, AClaimedSizeBeyondTheInputStopsAtItsEnd)
{
    // Half a gigabyte claimed, three codes there: decoding ends with the input, the CRC-32 check decides.
    MemoryInput input(ShrinkCodes({{'a', 9}, {'b', 9}, {'c', 9}}));
    const Decoded decoded = RunDecoder(Unshrink, input, int64_t{1} << 29, int64_t{1} << 29);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_TRUE(decoded.inputExhausted);
    EXPECT_EQ(decoded.output.substr(0, 3), "abc");
    EXPECT_LT(decoded.output.size(), 10000u);
}

// --- Explode ---

// A tree description: count - 1, then (repeat - 1) << 4 | (length - 1) per group.
Bytes Tree(std::initializer_list<std::pair<int, int>> groups)
{
    Bytes tree(1, static_cast<char>(groups.size() - 1));
    for (const auto& [repeat, length] : groups)
        tree += static_cast<char>((repeat - 1) << 4 | (length - 1));
    return tree;
}

// 64 codes of 6 bits: symbol s has the canonical code s, sent inverted.
const Bytes kFlat64 = Tree({{16, 6}, {16, 6}, {16, 6}, {16, 6}});

void PutSymbol6(BitWriter& writer, uint32_t symbol)
{
    writer.PutCodeMsbFirst(~symbol & 63, 6);
}

TEST(Explode, TwoTreesFourKDictionary)
{
    BitWriter bits;
    bits.Put(1, 1); // literal 'A', 8 plain bits
    bits.Put('A', 8);
    bits.Put(0, 1); // match: low 6 bits 0, distance symbol 0 -> distance 1; length symbol 1 -> 1 + 2
    bits.Put(0, 6);
    PutSymbol6(bits, 0);
    PutSymbol6(bits, 1);
    bits.Put(1, 1);
    bits.Put('B', 8);
    const Decoded decoded = Decode(Explode, kFlat64 + kFlat64 + bits.Finish(), 5);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, "AAAAB");
}

// Literal tree: 256 codes of 8 bits (16 groups of 16).
const Bytes kLiteral256 = Bytes(1, 15) + Bytes(16, static_cast<char>(0xF7));

TEST(Explode, ThreeTreesEightKDictionaryAndTheLongLength)
{
    BitWriter bits;
    bits.Put(1, 1);
    bits.PutCodeMsbFirst(~uint32_t{'z'} & 0xFF, 8);
    bits.Put(0, 1); // low 7 bits: 0; distance 1; length symbol 63 + 8 bits 10 + minimum 3 = 76
    bits.Put(0, 7);
    PutSymbol6(bits, 0);
    PutSymbol6(bits, 63);
    bits.Put(10, 8);
    const Decoded decoded = Decode(Explode, kLiteral256 + kFlat64 + kFlat64 + bits.Finish(), 77, 6);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, Bytes(77, 'z'));
}

// The dictionary size (flag bit 1) and the literal tree (flag bit 2) are
// independent settings: the two mixed ones, "A", a copy of 3 from 1 back, "B".
TEST(Explode, EightKDictionaryWithTwoTreesAndFourKWithThree)
{
    BitWriter eightK;
    eightK.Put(1, 1);
    eightK.Put('A', 8);
    eightK.Put(0, 1); // low 7 bits 0, distance symbol 0; length symbol 1 + minimum 2
    eightK.Put(0, 7);
    PutSymbol6(eightK, 0);
    PutSymbol6(eightK, 1);
    eightK.Put(1, 1);
    eightK.Put('B', 8);
    const Decoded twoTrees = Decode(Explode, kFlat64 + kFlat64 + eightK.Finish(), 5, 2);
    EXPECT_EQ(twoTrees.result, ZipOk);
    EXPECT_EQ(twoTrees.output, "AAAAB");

    BitWriter fourK;
    fourK.Put(1, 1);
    fourK.PutCodeMsbFirst(~uint32_t{'A'} & 0xFF, 8);
    fourK.Put(0, 1); // low 6 bits 0, distance symbol 0; length symbol 0 + minimum 3
    fourK.Put(0, 6);
    PutSymbol6(fourK, 0);
    PutSymbol6(fourK, 0);
    fourK.Put(1, 1);
    fourK.PutCodeMsbFirst(~uint32_t{'B'} & 0xFF, 8);
    const Decoded threeTrees = Decode(Explode, kLiteral256 + kFlat64 + kFlat64 + fourK.Finish(), 5, 4);
    EXPECT_EQ(threeTrees.result, ZipOk);
    EXPECT_EQ(threeTrees.output, "AAAAB");
}

TEST(Explode, ACopyFromBeforeTheStartGivesZeros)
{
    BitWriter bits;
    bits.Put(0, 1); // distance 64 * 1 + 5 + 1 = 70 back, length 2
    bits.Put(5, 6);
    PutSymbol6(bits, 1);
    PutSymbol6(bits, 0);
    const Decoded decoded = Decode(Explode, kFlat64 + kFlat64 + bits.Finish(), 2);
    EXPECT_EQ(decoded.result, ZipOk);
    EXPECT_EQ(decoded.output, Bytes(2, '\0'));
}

TEST(Explode, TheWiderDistanceLookupOfLargeEntriesDecodesTheSame)
{
    // Distance codes of 8 to 10 bits: longer than the 7-bit lookup, within or beyond the 8-bit one.
    // Lengths: symbols 0-3: 5 bits, 4-58: 6, 59: 7, 60: 8, 61: 9 (code 1FE), 62-63: 10 (3FE, 3FF).
    const Bytes distanceTree = Tree({{4, 5}, {16, 6}, {16, 6}, {16, 6}, {7, 6}, {1, 7}, {1, 8}, {1, 9}, {2, 10}});
    BitWriter bits;
    bits.Put(1, 1);
    bits.Put('q', 8);
    for (const uint32_t code : {0x3FFu, 0x3FEu, 0x1FEu}) { // symbols 63, 62, 61: distance 64*s + 1 from zeros
        bits.Put(0, 1);
        bits.Put(0, 6);
        bits.PutCodeMsbFirst(~code & ((1u << (code > 0x3FD ? 10 : 9)) - 1), code > 0x3FD ? 10 : 9);
        PutSymbol6(bits, 0);
    }
    const Bytes stream = kFlat64 + distanceTree + bits.Finish();
    const Decoded small = Decode(Explode, stream, 7);
    const Decoded large = Decode(Explode, stream, 7, 0, 300000);
    EXPECT_EQ(small.result, ZipOk);
    EXPECT_EQ(small.output, Bytes("q\0\0\0\0\0\0", 7));
    EXPECT_EQ(large.output, small.output);
}

TEST(Explode, InputFedByteByByteDecodesTheSame)
{
    BitWriter bits;
    int64_t total = 0;
    for (uint32_t i = 0; i < 2000; ++i) {
        total += 1 + 2 + i % 63;
        bits.Put(1, 1);
        bits.Put('a' + i % 26, 8);
        bits.Put(0, 1); // a match of 2 + i % 63 bytes, i % 64 + 1 back
        bits.Put(i % 64, 6);
        PutSymbol6(bits, 0);
        PutSymbol6(bits, i % 63);
    }
    const Bytes stream = kFlat64 + kFlat64 + bits.Finish();
    const Decoded whole = Decode(Explode, stream, total);
    const Decoded byteByByte = Decode(Explode, stream, total, 0, -1, 1);
    EXPECT_EQ(whole.result, ZipOk);
    EXPECT_EQ(byteByByte.result, ZipOk);
    EXPECT_EQ(static_cast<int64_t>(whole.output.size()), total);
    EXPECT_EQ(byteByByte.output, whole.output);
}

TEST(Explode, BadTrees)
{
    const struct {
        const char* what;
        Bytes tree;
    } cases[] = {
        {"63 codes", Tree({{16, 6}, {16, 6}, {16, 6}, {15, 6}})},
        {"65 codes", Tree({{16, 6}, {16, 6}, {16, 6}, {16, 6}, {1, 6}})},
        {"incomplete", Tree({{16, 7}, {16, 7}, {16, 7}, {16, 7}})},
        {"over-subscribed", Tree({{16, 5}, {16, 5}, {16, 5}, {16, 5}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(Explode, c.tree + kFlat64 + Bytes(8, '\0'), 4).result, ZipBadData) << c.what << " (lengths)";
        EXPECT_EQ(Decode(Explode, kFlat64 + c.tree + Bytes(8, '\0'), 4).result, ZipBadData) << c.what << " (distances)";
    }
}

TEST(Explode, InputEndingEarlyIsAReadError)
{
    BitWriter bits;
    bits.Put(1, 1);
    bits.Put('A', 8);
    // Declared 5000 bytes out, but the input (with nothing after it) ends after one literal.
    MemoryInput input(kFlat64 + kFlat64 + bits.Finish());
    EXPECT_EQ(RunDecoder(Explode, input, 12, 5000).result, ZipReadError);
}

// A deflate stream of stored blocks of 65535 zeros, made as it is read, so
// that an entry's data can be longer than memory holds.
class StoredZeroBlocks : public ZipInput {
public:
    explicit StoredZeroBlocks(int64_t blocks)
        : m_blocks(blocks)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        const auto count = static_cast<int32_t>(std::min<int64_t>(length, m_blocks * kBlockLength - m_pos));
        std::fill_n(buffer, count, uint8_t{0});
        for (int64_t block = m_pos / kBlockLength; block * kBlockLength < m_pos + count; ++block) {
            const uint8_t header[kHeaderLength] = {uint8_t(block == m_blocks - 1), 0xFF, 0xFF, 0, 0}; // LEN, NLEN
            for (int64_t i = 0; i < kHeaderLength; ++i)
                if (const int64_t at = block * kBlockLength + i - m_pos; at >= 0 && at < count)
                    buffer[at] = header[i];
        }
        m_pos += count;
        return count;
    }
    static constexpr int64_t kHeaderLength = 5;
    static constexpr int64_t kBlockLength = kHeaderLength + 65535;

private:
    int64_t m_blocks;
    int64_t m_pos = 0;
};

class CountingOutput : public ZipOutput {
public:
    bool Write(const uint8_t*, int32_t length) override
    {
        bytes += length;
        return true;
    }
    int64_t bytes = 0;
};

// An entry whose sizes follow in a data descriptor (kSizeUnknown) may hold
// more than 2 GiB: its stream runs until it ends by itself.
TEST(Inflate, AStreamOfUnknownSizeRunsPast2GiB)
{
    const int64_t blocks = (int64_t{1} << 31) / 65535 + 100;
    StoredZeroBlocks input(blocks);
    CountingOutput output;
    static uint8_t window[DecodeBufferSize];
    auto state = std::make_unique<DecoderState>();
    state->input = &input;
    state->output = &output;
    state->window = window;
    state->inputSize = kSizeUnknown;
    state->outputSize = kSizeUnknown;
    EXPECT_EQ(Inflate(*state), ZipOk);
    EXPECT_FALSE(state->inputExhausted);
    EXPECT_EQ(output.bytes, blocks * 65535);
}

} // namespace
