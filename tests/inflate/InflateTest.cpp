// The deflate decoder on hand-assembled streams: every block kind, every
// bad-data rule, the end of input, the output limit, aborting, and the bits a
// data descriptor needs after the stream.
#include "Crc32.h"
#include "InflateTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <random>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#define OZVIK_FENCE_INPUT 1
#endif

using namespace inflate_test;

namespace {

// Complete code over `count` symbols, lengths k - 1 and k.
std::vector<uint8_t> CompleteLengths(unsigned count)
{
    unsigned k = 0;
    while ((1u << k) < count)
        ++k;
    const unsigned shorter = (1u << k) - count;
    std::vector<uint8_t> lengths(count, static_cast<uint8_t>(k));
    std::fill(lengths.begin(), lengths.begin() + shorter, static_cast<uint8_t>(k - 1));
    return lengths;
}

const std::vector<int32_t> kSteps = {1, 3, InputBufferSize};

Bytes FixedStream(const std::function<void(const BlockWriter&)>& body)
{
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    const HuffmanCode litLen = FixedLitLen();
    const HuffmanCode dist = FixedDist();
    const BlockWriter block{w, litLen, dist};
    body(block);
    block.End();
    return w.Finish();
}

Bytes DynamicStream(const std::vector<uint8_t>& litLenLengths, const std::vector<uint8_t>& distLengths,
    const std::function<void(const BlockWriter&)>& body)
{
    BitWriter w;
    DynamicHeader(w, true, litLenLengths, distLengths);
    const HuffmanCode litLen(litLenLengths);
    const HuffmanCode dist(distLengths);
    const BlockWriter block{w, litLen, dist};
    body(block);
    block.End();
    return w.Finish();
}

// Literals 'a'..'n' take 1 to 14 bits, end of block and length 3 take 15:
// codes longer than every lookup width, so second-level tables are used.
std::vector<uint8_t> SkewedLitLen()
{
    std::vector<uint8_t> lengths(258, 0);
    for (unsigned i = 0; i < 14; ++i)
        lengths['a' + i] = static_cast<uint8_t>(i + 1);
    lengths[256] = 15;
    lengths[257] = 15;
    return lengths;
}
std::vector<uint8_t> SkewedDist()
{
    std::vector<uint8_t> lengths(16, 0);
    for (unsigned i = 0; i < 14; ++i)
        lengths[i] = static_cast<uint8_t>(i + 1);
    lengths[14] = lengths[15] = 15;
    return lengths;
}

Bytes Repeat(const std::string& text, size_t times)
{
    Bytes out;
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), text.begin(), text.end());
    return out;
}

struct GoodCase {
    const char* name;
    std::function<Bytes()> stream;
    std::function<Bytes()> expected;
};

const GoodCase kGoodCases[] = {
    {"stored block",
        [] {
            BitWriter w;
            StoredBlock(w, true, ToBytes("stored bytes"));
            return w.Finish();
        },
        [] { return ToBytes("stored bytes"); }},
    {"empty stored block",
        [] {
            BitWriter w;
            StoredBlock(w, true, {});
            return w.Finish();
        },
        [] { return Bytes{}; }},
    {"stored blocks of 70000 bytes cross two window flushes",
        [] {
            BitWriter w;
            const Bytes part = Repeat("0123456789abcdefghij", 1750); // 35000 bytes
            StoredBlock(w, false, part);
            StoredBlock(w, true, part);
            return w.Finish();
        },
        [] { return Repeat("0123456789abcdefghij", 3500); }},
    {"fixed codes with literals and matches",
        [] {
            return FixedStream([](const BlockWriter& b) {
                b.Literals("abcabc");
                b.Match(9, 3); // overlapping: repeats "abc"
                b.Match(258, 1); // run of 'c'
            });
        },
        [] {
            Bytes out = ToBytes("abcabcabcabcabc");
            out.insert(out.end(), 258, 'c');
            return out;
        }},
    {"dynamic codes",
        [] {
            return DynamicStream(CompleteLengths(286), CompleteLengths(30), [](const BlockWriter& b) {
                b.Literals("dynamic ");
                b.Match(8, 8);
                b.Match(24, 16);
            });
        },
        [] { return ToBytes("dynamic dynamic dynamic dynamic dynamic "); }},
    {"codes of 15 bits through second-level tables",
        [] {
            return DynamicStream(SkewedLitLen(), SkewedDist(), [](const BlockWriter& b) {
                b.Literals("nmabn");
                b.Match(3, 5); // distance code 4: 5 bits
                b.Match(3, 200); // distance code 15: 15 bits, before the start
            });
        },
        [] {
            Bytes out = ToBytes("nmabnnma");
            out.insert(out.end(), 3, 0);
            return out;
        }},
    {"distances before the start read zeros",
        [] {
            return FixedStream([](const BlockWriter& b) {
                b.Literal('a');
                b.Match(4, 5); // wholly before the start
                b.Match(5, 6); // starts before the start, runs into the output
            });
        },
        [] {
            return Bytes{'a', 0, 0, 0, 0, 0, 'a', 0, 0, 0};
        }},
    {"a literal/length code of one 1-bit code",
        [] {
            std::vector<uint8_t> litLen(257, 0);
            litLen[256] = 1;
            return DynamicStream(litLen, {0}, [](const BlockWriter&) {});
        },
        [] { return Bytes{}; }},
    {"no distance codes and literals only",
        [] { return DynamicStream(CompleteLengths(257), {0}, [](const BlockWriter& b) { b.Literals("lit"); }); },
        [] { return ToBytes("lit"); }},
    {"an incomplete distance code",
        [] {
            return DynamicStream(CompleteLengths(286), {0, 0, 0, 2}, [](const BlockWriter& b) {
                b.Literals("abcd");
                b.Match(4, 4);
            });
        },
        [] { return ToBytes("abcdabcd"); }},
    {"repeat codes 17 and 18",
        [] {
            // Literal/length lengths: 'x' and 256 one bit each; no distance codes.
            std::vector<uint8_t> litLen(257, 0);
            litLen['x'] = 1;
            litLen[256] = 1;
            const std::vector<LengthOp> ops = {
                {18, 120 - 11}, // 0..119
                {1}, // 'x' (120)
                {17, 10 - 3}, // 121..130
                {18, 125 - 11}, // 131..255
                {1}, // 256
                {0}, // the one distance length
            };
            BitWriter w;
            DynamicHeader(w, true, litLen, {0}, ops);
            const HuffmanCode code(litLen);
            const HuffmanCode none(std::vector<uint8_t>{0});
            const BlockWriter b{w, code, none};
            b.Literals("xx");
            b.End();
            return w.Finish();
        },
        [] { return ToBytes("xx"); }},
    {"repeat code 16",
        [] {
            // 'a'..'g' and 256: eight codes of 3 bits.
            std::vector<uint8_t> litLen(257, 0);
            std::fill(litLen.begin() + 'a', litLen.begin() + 'h', uint8_t{3});
            litLen[256] = 3;
            const std::vector<LengthOp> ops = {
                {18, 'a' - 11}, // 0..96
                {3}, // 'a'
                {16, 6 - 3}, // 'b'..'g' repeat it
                {18, 138 - 11}, // 'h'..241
                {18, 256 - 242 - 11}, // 242..255
                {3}, // 256
                {0},
            };
            BitWriter w;
            DynamicHeader(w, true, litLen, {0}, ops);
            const HuffmanCode code(litLen);
            const HuffmanCode none(std::vector<uint8_t>{0});
            const BlockWriter b{w, code, none};
            b.Literals("gabe");
            b.End();
            return w.Finish();
        },
        [] { return ToBytes("gabe"); }},
};

class GoodStreams : public ::testing::TestWithParam<int32_t> { };

TEST_P(GoodStreams, DecodeToTheExpectedBytes)
{
    for (const GoodCase& c : kGoodCases) {
        SCOPED_TRACE(c.name);
        InflateRun run(c.stream(), GetParam());
        ASSERT_EQ(run.Run(), ZipOk);
        EXPECT_EQ(run.output.bytes, c.expected());
    }
}

INSTANTIATE_TEST_SUITE_P(InputSteps, GoodStreams, ::testing::ValuesIn(kSteps));

TEST(Inflate, FlushesTheWindowWhenFullAndAtTheEnd)
{
    BitWriter w;
    StoredBlock(w, false, Bytes(40000, 'a'));
    StoredBlock(w, true, Bytes(30000, 'b'));
    InflateRun run(w.Finish());
    ASSERT_EQ(run.Run(), ZipOk);
    EXPECT_EQ(run.output.writes, (std::vector<int32_t>{32768, 32768, 4464}));
}

// Long runs of matches go through the inner loop and across piece ends;
// distances 1 to 7 repeat a pattern over lengths from 3 to 253.
TEST(Inflate, LongMatchRunsCrossPieceEnds)
{
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    const Bytes stream = FixedStream([&](const BlockWriter& b) {
        b.Literals(text);
        for (int i = 0; i < 2000; ++i) {
            b.Match(static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()));
            b.Match(200, static_cast<uint32_t>(text.size()) * 10);
            b.Literal('!');
            b.Match(3 + 25 * static_cast<uint32_t>(i % 11), 1 + static_cast<uint32_t>(i % 7));
        }
    });
    // A byte-wise model of the same stream; before the start there are zeros.
    Bytes expected(text.begin(), text.end());
    auto copy = [&expected](size_t length, size_t distance) {
        for (size_t k = 0; k < length; ++k)
            expected.push_back(distance > expected.size() ? 0 : expected[expected.size() - distance]);
    };
    for (int i = 0; i < 2000; ++i) {
        copy(text.size(), text.size());
        copy(200, text.size() * 10);
        expected.push_back('!');
        copy(3 + 25 * static_cast<size_t>(i % 11), 1 + static_cast<size_t>(i % 7));
    }
    for (int32_t step : kSteps) {
        InflateRun run(stream, step);
        ASSERT_EQ(run.Run(), ZipOk) << "step " << step;
        EXPECT_EQ(run.output.bytes, expected) << "step " << step;
    }
}

// Matches from every part of the history: distances near 32768 read the
// oldest bytes, which each hand-out of a piece moves down; short distances
// repeat a pattern. The output position moves on by odd amounts, so matches
// start, end and read across piece ends at every offset.
TEST(Inflate, MatchesFromEveryPartOfTheHistory)
{
    const uint32_t distances[] = {32768, 32767, 32761, 32760, 32753, 32752, 32700, 20000, 17, 16, 15, 9, 8, 7, 2, 1};
    const uint32_t lengths[] = {3, 8, 15, 16, 17, 33, 64, 65, 130, 258};
    Bytes history;
    for (uint32_t i = 0; i < 33000; ++i)
        history.push_back(static_cast<uint8_t>((i * 2654435761u) >> 24));
    const Bytes stream = FixedStream([&](const BlockWriter& b) {
        for (uint8_t byte : history)
            b.Literal(byte);
        for (uint32_t i = 0; i < 3000; ++i) {
            b.Match(lengths[i % 10], distances[i % 16]);
            b.Literal(static_cast<uint8_t>(i));
        }
    });
    Bytes expected = history;
    for (uint32_t i = 0; i < 3000; ++i) {
        for (uint32_t k = 0; k < lengths[i % 10]; ++k)
            expected.push_back(expected[expected.size() - distances[i % 16]]);
        expected.push_back(static_cast<uint8_t>(i));
    }
    for (int32_t step : kSteps) {
        InflateRun run(stream, step);
        ASSERT_EQ(run.Run(), ZipOk) << "step " << step;
        EXPECT_EQ(run.output.bytes, expected) << "step " << step;
    }
}

// Codes of every length from 1 to 15 bits, for lengths and distances with
// every count of extra bits, in random order: the fast loop looks codes up
// ahead of its refills, and a code as long as 20 bits (a length) or 28 (a
// distance, 29 in Deflate64) must leave it nothing stale to go on with. The
// distance code is incomplete, which the format allows. Deflate64 gives two
// of the distance codes to its symbols 30 and 31, with 14 extra bits.
void DecodesCodesOfEveryLength(bool deflate64)
{
    const unsigned litLenSymbols[15][2] = {{'a', 1}, {257, 2}, {'b', 3}, {265, 4}, {269, 5}, {273, 6}, {'c', 7},
        {277, 8}, {281, 9}, {'d', 10}, {284, 11}, {'e', 12}, {283, 13}, {285, 14}, {282, 15}};
    const unsigned distSymbols[15][2] = {{0, 1}, {6, 2}, {10, 3}, {14, 4}, {16, 5}, {18, 6}, {20, 7},
        {deflate64 ? 30u : 22u, 8}, {deflate64 ? 31u : 24u, 9}, {26, 10}, {28, 11}, {25, 12}, {3, 13}, {27, 14},
        {29, 15}};
    std::vector<uint8_t> litLen(286, 0);
    for (const auto& [symbol, length] : litLenSymbols)
        litLen[symbol] = static_cast<uint8_t>(length);
    litLen[256] = 15;
    std::vector<uint8_t> dist(deflate64 ? 32 : 30, 0);
    for (const auto& [symbol, length] : distSymbols)
        dist[symbol] = static_cast<uint8_t>(length);

    // Lengths and distances whose symbols have codes, each tried at random.
    // Deflate64 sends length 258 with symbol 284 (Match64).
    std::vector<uint32_t> lengths;
    for (uint32_t length = 3; length <= 258; ++length)
        if (litLen[deflate64 && length == 258 ? 284 : LengthSymbol(length).symbol] != 0)
            lengths.push_back(length);
    std::vector<uint32_t> distances;
    for (uint32_t distance = 1; distance <= (deflate64 ? 65536u : 32768u); ++distance)
        if (dist[DistanceSymbol(distance).symbol] != 0)
            distances.push_back(distance);
    std::mt19937 rng(21);
    struct Item {
        uint32_t length; // 0: a literal
        uint32_t value; // the literal, or the distance
    };
    std::vector<Item> items;
    for (int i = 0; i < 20000; ++i) {
        if (rng() % 5 < 2)
            items.push_back({0, static_cast<uint32_t>("abcde"[rng() % 5])});
        else
            items.push_back({lengths[rng() % lengths.size()], distances[rng() % distances.size()]});
    }

    const Bytes stream = DynamicStream(litLen, dist, [&](const BlockWriter& b) {
        for (const Item& item : items) {
            if (item.length == 0)
                b.Literal(static_cast<uint8_t>(item.value));
            else if (deflate64)
                b.Match64(item.length, item.value);
            else
                b.Match(item.length, item.value);
        }
    });
    Bytes expected; // before the start there are zeros
    for (const Item& item : items) {
        if (item.length == 0)
            expected.push_back(static_cast<uint8_t>(item.value));
        for (uint32_t k = 0; k < item.length; ++k)
            expected.push_back(item.value > expected.size() ? 0 : expected[expected.size() - item.value]);
    }
    for (int32_t step : kSteps) {
        InflateRun run(stream, step, static_cast<int64_t>(stream.size()));
        ASSERT_EQ(deflate64 ? run.Run64() : run.Run(), ZipOk) << "step " << step;
        EXPECT_EQ(run.output.bytes, expected) << "step " << step;
    }
}

TEST(Inflate, CodesOfEveryLengthWithEveryCountOfExtraBits)
{
    DecodesCodesOfEveryLength(false);
}

TEST(Deflate64, CodesOfEveryLengthWithEveryCountOfExtraBits)
{
    DecodesCodesOfEveryLength(true);
}

struct BadCase {
    const char* name;
    std::function<Bytes()> stream;
};

// Each stream breaks one rule; all give ZipBadData.
const BadCase kBadCases[] = {
    {"block type 3",
        [] {
            BitWriter w;
            w.Bits(1, 1);
            w.Bits(3, 2);
            return w.Finish();
        }},
    {"stored block whose NLEN is not the complement of LEN",
        [] {
            BitWriter w;
            w.Bits(1, 1);
            w.Bits(0, 2);
            w.AlignToByte();
            w.Bits(5, 16);
            w.Bits(0xFFFB, 16);
            return w.Finish();
        }},
    {"over-subscribed literal/length code",
        [] {
            std::vector<uint8_t> litLen = CompleteLengths(286);
            litLen[0] = 1;
            return DynamicStream(litLen, CompleteLengths(30), [](const BlockWriter&) {});
        }},
    {"incomplete literal/length code",
        [] {
            std::vector<uint8_t> litLen = CompleteLengths(286);
            litLen[285] = 0;
            BitWriter w;
            DynamicHeader(w, true, litLen, CompleteLengths(30));
            return w.Finish();
        }},
    {"literal/length code without codes",
        [] {
            BitWriter w;
            DynamicHeader(w, true, std::vector<uint8_t>(257, 0), CompleteLengths(30));
            return w.Finish();
        }},
    {"over-subscribed distance code",
        [] {
            std::vector<uint8_t> dist = CompleteLengths(30);
            dist[0] = 1;
            BitWriter w;
            DynamicHeader(w, true, CompleteLengths(286), dist);
            return w.Finish();
        }},
    {"incomplete code-length code",
        [] {
            std::vector<uint8_t> cl(19, 4);
            cl[16] = cl[17] = cl[18] = 0;
            cl[15] = 0; // 15 codes of 4 bits: one missing
            BitWriter w;
            DynamicHeader(w, true, CompleteLengths(257), {1}, {}, cl);
            return w.Finish();
        }},
    {"over-subscribed code-length code",
        [] {
            std::vector<uint8_t> cl(19, 4);
            BitWriter w;
            DynamicHeader(w, true, CompleteLengths(257), {1}, {}, cl);
            return w.Finish();
        }},
    {"code-length code without codes",
        [] {
            BitWriter w;
            w.Bits(1, 1);
            w.Bits(2, 2);
            w.Bits(0, 5);
            w.Bits(0, 5);
            w.Bits(15, 4);
            for (int i = 0; i < 19; ++i)
                w.Bits(0, 3); // every code-length length 0
            w.Bits(0, 16);
            return w.Finish();
        }},
    {"repeat running past the last length",
        [] {
            std::vector<LengthOp> ops = {{18, 138 - 11}, {18, 138 - 11}, {18, 20 - 11}}; // 296 > 257 + 30
            BitWriter w;
            DynamicHeader(w, true, CompleteLengths(257), CompleteLengths(30), ops);
            return w.Finish();
        }},
    {"repeat of the previous length with none before it",
        [] {
            BitWriter w;
            DynamicHeader(w, true, CompleteLengths(257), {1}, {{16, 0}});
            return w.Finish();
        }},
    {"literal/length code 286",
        [] {
            std::vector<uint8_t> litLen = CompleteLengths(288);
            BitWriter w;
            DynamicHeader(w, true, litLen, CompleteLengths(30));
            HuffmanCode(litLen).Put(w, 286);
            return w.Finish();
        }},
    {"fixed code 287",
        [] {
            BitWriter w;
            w.Bits(1, 1);
            w.Bits(1, 2);
            FixedLitLen().Put(w, 287);
            return w.Finish();
        }},
    {"distance code 30",
        [] {
            BitWriter w;
            w.Bits(1, 1);
            w.Bits(1, 2);
            FixedLitLen().Put(w, 'a');
            FixedLitLen().Put(w, 257);
            FixedDist().Put(w, 30);
            return w.Finish();
        }},
    {"a match in a block without distance codes",
        [] {
            return DynamicStream(CompleteLengths(286), {0}, [](const BlockWriter& b) {
                b.Literal('a');
                b.litLen.Put(b.w, 257);
            });
        }},
    {"a bit pattern an incomplete distance code leaves unused",
        [] {
            return DynamicStream(CompleteLengths(286), {0, 0, 0, 2}, [](const BlockWriter& b) {
                b.Literals("abcd");
                b.litLen.Put(b.w, 258);
                b.w.Code(0b11, 2);
            });
        }},
    {"the unused bit of a 1-bit literal/length code",
        [] {
            std::vector<uint8_t> litLen(257, 0);
            litLen[256] = 1;
            BitWriter w;
            DynamicHeader(w, true, litLen, {0});
            w.Code(1, 1);
            return w.Finish();
        }},
};

class BadStreams : public ::testing::TestWithParam<int32_t> { };

TEST_P(BadStreams, AreBadData)
{
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.stream();
        stream.resize(stream.size() + 64, 0); // room, so that no rule ends as exhausted input
        InflateRun run(stream, GetParam());
        EXPECT_EQ(run.Run(), ZipBadData);
    }
}

INSTANTIATE_TEST_SUITE_P(InputSteps, BadStreams, ::testing::ValuesIn(kSteps));

// A stream of many literals with no end; `count` literals of the fixed code.
Bytes EndlessFixedStream(size_t count)
{
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    const HuffmanCode litLen = FixedLitLen();
    for (size_t i = 0; i < count; ++i)
        litLen.Put(w, static_cast<unsigned>('a' + i % 26));
    return w.Finish();
}

TEST(Inflate, TruncatedStreamIsExhaustedInput)
{
    const Bytes whole = FixedStream([](const BlockWriter& b) { b.Literals("truncated stream of literals"); });
    for (int32_t step : kSteps) {
        InflateRun run(Bytes(whole.begin(), whole.end() - 3), step);
        EXPECT_EQ(run.Run(), ZipReadError) << "step " << step;
    }
}

// Cut anywhere, a stream ends in exhausted input, even where the stale bytes
// the reader hands out after the end complete its last code as the
// end-of-block code of the final block.
TEST(Inflate, StreamCutAnywhereIsExhaustedInput)
{
    const Bytes whole = FixedStream([](const BlockWriter& b) { b.Literals("cut anywhere, at every read step"); });
    for (int32_t step : kSteps)
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            InflateRun run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), step);
            EXPECT_EQ(run.Run(), ZipReadError) << "step " << step << ", " << cut << " bytes";
        }
}

// The reader may load up to two bytes beyond the compressed size; at the
// next refill the input counts as exhausted, whatever the archive holds.
TEST(Inflate, InputEndsTwoBytesPastTheCompressedSize)
{
    const Bytes stream = FixedStream([](const BlockWriter& b) { b.Literals("sized input"); });
    const int64_t n = static_cast<int64_t>(stream.size());
    struct Row {
        int64_t inputSize;
        int32_t result;
    };
    for (const Row& row : {Row{n, ZipOk}, Row{n - 3, ZipOk}, Row{n - 4, ZipReadError}}) {
        Bytes archive = stream;
        archive.insert(archive.end(), 100, 0xFF); // what follows the entry
        InflateRun run(archive, 1, row.inputSize);
        EXPECT_EQ(run.Run(), row.result) << "input size " << row.inputSize;
    }
}

TEST(Inflate, EndlessStreamStopsAfterTheFirstBlockPastTheSize)
{
    InflateRun run(EndlessFixedStream(20000), InputBufferSize, 100);
    EXPECT_EQ(run.Run(), ZipReadError);
    EXPECT_EQ(run.state.inputLoaded, InputBufferSize);
}

TEST(Inflate, FailingReadIsExhaustedInput)
{
    InflateRun run(EndlessFixedStream(100));
    run.input.FailReads();
    EXPECT_EQ(run.Run(), ZipReadError);
}

TEST(Inflate, FailingWriteIsWriteError)
{
    InflateRun run(FixedStream([](const BlockWriter& b) { b.Literals("x"); }));
    run.output.FailWrites();
    EXPECT_EQ(run.Run(), ZipWriteError);
}

class KeyDownUi : public ZipUi {
public:
    void DispatchPendingMessages() override { ++dispatches; }
    bool IsKeyDown(int32_t virtualKey) override { return virtualKey == 27; }
    uint32_t TickCount() override { return 1; }
    int dispatches = 0;
};

TEST(Inflate, AbortKeyStopsAtTheNextPercentage)
{
    KeyDownUi ui;
    InflateRun run(EndlessFixedStream(5000), 1, 1000);
    run.state.ui = &ui;
    run.state.abortKey = 27;
    EXPECT_EQ(run.Run(), ZipAborted);
    EXPECT_GT(ui.dispatches, 0);
}

TEST(Inflate, AbortIsTestedBeforeExhaustion)
{
    // The whole stream comes with the first read. The second refill sees the
    // percentage change from 0 to 100 with the key down, and no more input.
    // The stream ends on a byte boundary, so the code after it decodes from
    // the stale buffer as a literal and the next test decides.
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    const HuffmanCode litLen = FixedLitLen();
    for (int i = 0; i < 5; ++i)
        litLen.Put(w, 200); // 9 bits each: 3 + 45 bits end on a byte boundary
    for (int i = 0; i < 40; ++i)
        litLen.Put(w, 'a');
    const Bytes stream = w.Finish();
    ASSERT_EQ(stream.size(), 46u);
    KeyDownUi ui;
    InflateRun run(stream, InputBufferSize, static_cast<int64_t>(stream.size()));
    run.state.ui = &ui;
    run.state.abortKey = 27;
    EXPECT_EQ(run.Run(), ZipAborted);
    EXPECT_TRUE(run.state.inputExhausted);
}

// Output beyond a size known in advance is bad data, for every way of producing it.
TEST(Inflate, OutputBeyondTheKnownSizeIsBadData)
{
    const std::function<Bytes()> streams[] = {
        [] { return FixedStream([](const BlockWriter& b) { b.Literals("abcdef"); }); },
        [] {
            return FixedStream([](const BlockWriter& b) {
                b.Literals("ab");
                b.Match(4, 2);
            });
        },
        [] {
            BitWriter w;
            StoredBlock(w, true, ToBytes("abcdef"));
            return w.Finish();
        },
    };
    for (const auto& stream : streams) {
        for (int64_t size : {5, 6}) {
            InflateRun run(stream(), InputBufferSize, kSizeUnknown, size);
            EXPECT_EQ(run.Run(), size == 6 ? ZipOk : ZipBadData) << "output size " << size;
        }
    }
}

TEST(Inflate, LongOutputStopsAtTheKnownSizeWithoutWritingPastIt)
{
    const Bytes stream = FixedStream([](const BlockWriter& b) {
        b.Literal('z');
        for (int i = 0; i < 1000; ++i)
            b.Match(258, 1);
    });
    InflateRun run(stream, InputBufferSize, kSizeUnknown, 100000);
    EXPECT_EQ(run.Run(), ZipBadData);
    EXPECT_LE(run.output.bytes.size(), 100000u);
}

// A stream longer than its known size hands out every full 32 KiB piece
// that the codes up to the one completing it produce within the size, and
// nothing more: also where the size ends just past a piece, inside the last
// match that the inner loop would take in one go.
TEST(Inflate, PiecesWithinTheKnownSizeLeaveBeforeTheOverrun)
{
    const Bytes stream = FixedStream([](const BlockWriter& b) {
        b.Literal('z');
        for (int i = 0; i < 1000; ++i)
            b.Match(258, 1);
    });
    // Codes end at 1 + 258 k; a piece leaves once the code that completes it fits.
    auto piecesOut = [](int64_t size) {
        std::vector<int32_t> writes;
        for (int64_t pieceEnd = 32768; pieceEnd <= size; pieceEnd += 32768) {
            const int64_t completingEnd = 1 + (pieceEnd - 1 + 257) / 258 * 258;
            if (completingEnd <= size)
                writes.push_back(32768);
        }
        return writes;
    };
    for (int64_t size : {32768, 33024, 33025, 65535, 65536, 65700, 65790, 65791, 65900, 66100, 98400}) {
        InflateRun run(stream, InputBufferSize, kSizeUnknown, size);
        EXPECT_EQ(run.Run(), ZipBadData) << "output size " << size;
        EXPECT_EQ(run.output.writes, piecesOut(size)) << "output size " << size;
    }
}

// The literal that completes a piece leaves with the piece although the
// match right after it passes the size, at each place of a run of literals
// that the inner loop takes in one round.
TEST(Inflate, PieceCompletedJustBeforeTheOverrunLeaves)
{
    for (int lead : {1, 2, 3}) {
        const Bytes stream = FixedStream([&](const BlockWriter& b) {
            b.Literals(std::string(lead, 'a'));
            for (int i = 0; i < 253; ++i)
                b.Match(258, 1);
            b.Literals(std::string(65536 - lead - 253 * 258, 'b'));
            for (int i = 0; i < 10; ++i)
                b.Match(258, 1);
        });
        InflateRun run(stream, InputBufferSize, kSizeUnknown, 65536 + 100);
        EXPECT_EQ(run.Run(), ZipBadData) << "leading literals " << lead;
        EXPECT_EQ(run.output.writes, (std::vector<int32_t>{32768, 32768})) << "leading literals " << lead;
    }
}

// After the final block the bit reader still delivers what follows the
// stream: a data descriptor, read as ExtractEntry reads it.
TEST(Inflate, BitsAfterTheStreamStayReadable)
{
    const Bytes shortStream = FixedStream([](const BlockWriter& b) { b.Literals("descriptor follows"); });
    const Bytes longStream = FixedStream([](const BlockWriter& b) {
        b.Literals("long data to run the inner loop; ");
        for (int i = 0; i < 500; ++i) {
            b.Match(30, 33);
            b.Literals("xyz");
        }
    });
    // Over several input blocks, which the decoder loads ahead where it knows the compressed size.
    const Bytes blocksStream = FixedStream([](const BlockWriter& b) { b.Literals(std::string(9000, 'b')); });
    const Bytes descriptor = {0x50, 0x4B, 0x07, 0x08, 0x11, 0x22, 0x33, 0x44};
    for (const Bytes* stream : {&shortStream, &longStream, &blocksStream}) {
        // With the size known, reads of whole blocks bring the descriptor in with the stream's end.
        for (const auto& [step, inputSize] : {std::pair<int32_t, int64_t>{1, kSizeUnknown}, {3, kSizeUnknown},
                 {InputBufferSize, kSizeUnknown}, {InputBufferSize, stream->size()}}) {
            Bytes archive = *stream;
            archive.insert(archive.end(), descriptor.begin(), descriptor.end());
            InflateRun run(archive, step, inputSize);
            ASSERT_EQ(run.Run(), ZipOk);
            run.state.DropBits(run.state.bitCount & 7);
            Bytes read;
            for (size_t i = 0; i < descriptor.size(); ++i) {
                run.state.NeedBits(8);
                read.push_back(static_cast<uint8_t>(run.state.bitBuffer & 0xFF));
                run.state.DropBits(8);
            }
            EXPECT_EQ(read, descriptor) << "step " << step << " input size " << inputSize;
        }
    }
}

// Near the end of a block the next one is loaded ahead, within the
// compressed size only. Where that size claims more than the archive holds
// and the stream ends in the last bytes of a block, the stream still ends
// well: the load that finds nothing leaves the input as it was.
TEST(Inflate, LoadingAheadPastTheDataChangesNothing)
{
    const Bytes stream = FixedStream([](const BlockWriter& b) { b.Literals(std::string(4090, 'a')); });
    ASSERT_GT(stream.size(), static_cast<size_t>(InputBufferSize - InputCarry));
    ASSERT_LE(stream.size(), static_cast<size_t>(InputBufferSize));
    InflateRun run(stream, InputBufferSize, static_cast<int64_t>(stream.size()) + 1000);
    EXPECT_EQ(run.Run(), ZipOk);
    EXPECT_FALSE(run.state.inputExhausted);
    EXPECT_EQ(run.output.bytes, Bytes(4090, 'a'));
}

// Hands out the stream as MemoryInput does and, under AddressSanitizer (the
// host-asan preset), makes the bytes of the state's input buffer past those
// read so far unreadable: a decoder that loads a word beyond the input it
// was given stops there, also where that word would still lie inside the
// buffer. Elsewhere it is a plain input.
class FencedInput : public ZipInput {
public:
    FencedInput(Bytes data, int32_t step, DecoderState& state)
        : m_input(std::move(data), step)
        , m_buffer(state.inputBuffer)
    { }
    ~FencedInput() override { Open(); }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        Open();
        const int32_t count = m_input.Read(buffer, length);
#ifdef OZVIK_FENCE_INPUT
        const uint8_t* const end = std::end(m_buffer);
        const uint8_t* const readEnd = buffer + std::max(count, 0);
        ASAN_POISON_MEMORY_REGION(readEnd, static_cast<size_t>(end - readEnd));
#endif
        return count;
    }

private:
    void Open()
    {
#ifdef OZVIK_FENCE_INPUT
        ASAN_UNPOISON_MEMORY_REGION(m_buffer, sizeof m_buffer);
#endif
    }
    MemoryInput m_input;
    decltype(DecoderState::inputBuffer)& m_buffer;
};

// The inner loop reads words of input ahead of the codes it decodes, but
// never past the bytes loaded: not when it starts with little input left
// (reads of 1 and 3 bytes start it with just enough for one round), nor
// where its first round is a literal and a match.
TEST(Inflate, InnerLoopReadsNoInputPastWhatWasLoaded)
{
    const Bytes stream = FixedStream([](const BlockWriter& b) {
        b.Literals("fence");
        for (uint32_t i = 0; i < 3000; ++i) {
            b.Literal(static_cast<uint8_t>('a' + i % 26));
            b.Match(3 + i % 40, 1 + i % 5);
        }
    });
    Bytes expected = ToBytes("fence");
    for (uint32_t i = 0; i < 3000; ++i) {
        expected.push_back(static_cast<uint8_t>('a' + i % 26));
        for (uint32_t k = 0; k < 3 + i % 40; ++k)
            expected.push_back(expected[expected.size() - 1 - i % 5]);
    }
    for (int32_t step : kSteps) {
        InflateRun run(Bytes{}, step, static_cast<int64_t>(stream.size()));
        FencedInput input(stream, step, run.state);
        run.state.input = &input;
        ASSERT_EQ(run.Run(), ZipOk) << "step " << step;
        EXPECT_EQ(run.output.bytes, expected) << "step " << step;
    }
}

// Literals and matches, written as a stream and modelled byte by byte
// (before the start there are zeros).
class Script {
public:
    Script& Literal(uint8_t byte)
    {
        m_ops.push_back({0, byte, false});
        return *this;
    }
    Script& Match(uint32_t length, uint32_t distance, bool longCode = false)
    {
        m_ops.push_back({length, distance, longCode});
        return *this;
    }
    // Deflate64's length symbol 285, whatever the length.
    Script& LongMatch(uint32_t length, uint32_t distance) { return Match(length, distance, true); }
    void Write(const BlockWriter& b) const
    {
        for (const Op& op : m_ops) {
            if (op.length == 0)
                b.Literal(static_cast<uint8_t>(op.value));
            else if (op.longCode)
                b.LongMatch(op.length, op.value);
            else
                b.Match64(op.length, op.value);
        }
    }
    Bytes Expected() const
    {
        Bytes out;
        for (const Op& op : m_ops) {
            if (op.length == 0)
                out.push_back(static_cast<uint8_t>(op.value));
            for (uint32_t k = 0; k < op.length; ++k)
                out.push_back(op.value > out.size() ? 0 : out[out.size() - op.value]);
        }
        return out;
    }

private:
    struct Op {
        uint32_t length; // 0: a literal
        uint32_t value; // the literal, or the distance
        bool longCode;
    };
    std::vector<Op> m_ops;
};

Script RandomLiterals(size_t count)
{
    Script script;
    std::mt19937 rng(64);
    for (size_t i = 0; i < count; ++i)
        script.Literal(static_cast<uint8_t>(rng()));
    return script;
}

struct Deflate64Case {
    const char* name;
    std::function<Script()> script;
    bool dynamic; // a dynamic block with every symbol, else fixed codes
};

// Deflate64 (method 9): what sets it apart from deflate, in fixed and
// dynamic blocks, across piece ends and the move of the 64 KiB history.
const Deflate64Case kDeflate64Cases[] = {
    {"distance codes 30 and 31 reach 65536 bytes back",
        [] {
            return RandomLiterals(65536)
                .Match(258, 65536)
                .Match(100, 49153)
                .Match(50, 49152)
                .Match(30, 32769)
                .Match(77, 40000)
                .Match(3, 32768);
        },
        false},
    {"length symbol 285 takes lengths from 3 to 65538",
        [] {
            return Script()
                .Literal('x')
                .LongMatch(65538, 1)
                .Literal('y')
                .Literal('z')
                .LongMatch(3, 2)
                .LongMatch(259, 3)
                .LongMatch(258, 7);
        },
        false},
    {"long matches from 64 KiB back cross piece ends and the history's move",
        [] {
            Script script = RandomLiterals(70000);
            for (int i = 0; i < 4; ++i)
                script.LongMatch(65538, 65536).Literal(static_cast<uint8_t>(i)).Match(258, 65535);
            return script;
        },
        true},
    {"a distance beyond the output so far reads zeros, also 64 KiB back",
        [] { return Script().Literal('a').Match(10, 60000).LongMatch(1000, 65536).Literal('b').Match(5, 1003); },
        false},
};

Bytes Deflate64Stream(const Deflate64Case& c)
{
    const Script script = c.script();
    if (!c.dynamic)
        return FixedStream([&](const BlockWriter& b) { script.Write(b); });
    return DynamicStream(CompleteLengths(286), CompleteLengths(32), [&](const BlockWriter& b) { script.Write(b); });
}

class Deflate64Streams : public ::testing::TestWithParam<int32_t> { };

TEST_P(Deflate64Streams, DecodeToTheExpectedBytes)
{
    for (const Deflate64Case& c : kDeflate64Cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = Deflate64Stream(c);
        const Bytes expected = c.script().Expected();
        for (int64_t inputSize : {kSizeUnknown, static_cast<int64_t>(stream.size())}) {
            InflateRun run(stream, GetParam(), inputSize, static_cast<int64_t>(expected.size()));
            ASSERT_EQ(run.Run64(), ZipOk) << "input size " << inputSize;
            EXPECT_TRUE(run.output.bytes == expected) << "input size " << inputSize;
            EXPECT_EQ(run.Crc(), ~Crc32Update(0xFFFFFFFFu, expected.data(), expected.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InputSteps, Deflate64Streams, ::testing::ValuesIn(kSteps));

// Streams that one of the two variants refuses, or both: the codes that only
// Deflate64 has stay invalid in deflate, and Deflate64's long lengths keep
// deflate's rules on input and output.
TEST(Deflate64, WhatEachVariantRefuses)
{
    struct Row {
        const char* name;
        std::function<Bytes()> stream;
        int64_t outputSize;
        std::optional<int32_t> deflate; // none where the stream means nothing in particular to deflate
        int32_t deflate64;
    };
    const Row rows[] = {
        {"fixed distance code 31",
            [] {
                BitWriter w;
                w.Bits(1, 1);
                w.Bits(1, 2);
                FixedLitLen().Put(w, 'a');
                FixedLitLen().Put(w, 257);
                FixedDist().Put(w, 31);
                w.Bits(0, 14);
                FixedLitLen().Put(w, 256);
                return w.Finish();
            },
            kSizeUnknown, ZipBadData, ZipOk},
        {"dynamic distance code 30",
            [] {
                return DynamicStream(CompleteLengths(286), CompleteLengths(32), [](const BlockWriter& b) {
                    b.Literal('a');
                    b.Match(3, 40000);
                });
            },
            kSizeUnknown, ZipBadData, ZipOk},
        {"length symbol 285 with its extra bits cut off",
            [] {
                BitWriter w;
                w.Bits(1, 1);
                w.Bits(1, 2);
                FixedLitLen().Put(w, 'a');
                FixedLitLen().Put(w, 285);
                w.Bits(0xFFFF, 7);
                return w.Finish();
            },
            kSizeUnknown, std::nullopt, ZipReadError},
        {"a long length past the known output size",
            [] {
                return FixedStream([](const BlockWriter& b) {
                    b.Literal('a');
                    b.LongMatch(1000, 1);
                });
            },
            1000, std::nullopt, ZipBadData},
    };
    for (const Row& row : rows) {
        for (int32_t step : kSteps) {
            if (row.deflate) {
                InflateRun deflate(row.stream(), step, kSizeUnknown, row.outputSize);
                EXPECT_EQ(deflate.Run(), *row.deflate) << row.name << ", step " << step;
            }
            InflateRun deflate64(row.stream(), step, kSizeUnknown, row.outputSize);
            EXPECT_EQ(deflate64.Run64(), row.deflate64) << row.name << ", step " << step;
            EXPECT_LE(deflate64.output.bytes.size(), static_cast<uint64_t>(row.outputSize)) << row.name;
        }
    }
}

TEST(Inflate, RunningCrcCoversTheOutput)
{
    InflateRun run(FixedStream([](const BlockWriter& b) { b.Literals("123456789"); }));
    ASSERT_EQ(run.Run(), ZipOk);
    EXPECT_EQ(run.Crc(), 0xCBF43926u);
}

} // namespace
