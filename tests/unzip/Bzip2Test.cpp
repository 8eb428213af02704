// The bzip2 decoder: archives made by 7-Zip, Info-ZIP and Python, a
// randomised block, concatenated streams, input in small steps, and
// hand-assembled streams for every fault the format names, for the end of
// input anywhere, and for Escape in a block of long runs.
#include "InflateTestSupport.h"
#include "Unzip.h"
#include "UnzipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>

namespace {

using Stream = std::vector<uint8_t>;
using inflate_test::MemoryInput;
using inflate_test::MemoryOutput;

fs::path Bzip2Fixtures()
{
    return fs::path(FixtureDir()).parent_path() / "bzip2";
}

// expected.sha256: file name -> SHA-256.
std::map<std::string, std::string> ExpectedHashes()
{
    std::map<std::string, std::string> hashes;
    std::ifstream file(Bzip2Fixtures() / "expected.sha256");
    for (std::string line; std::getline(file, line);)
        if (line.size() > 66)
            hashes[line.substr(66)] = line.substr(0, 64);
    return hashes;
}

std::string Hash(const Stream& bytes)
{
    return Sha256Hex(std::string(bytes.begin(), bytes.end()));
}

uint32_t BlockCrc(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= uint32_t{c} << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

// Writes fields most significant bit first, as bzip2 packs them.
class BitWriter {
public:
    void Put(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (m_count % 8 == 0)
                m_bytes.push_back(0);
            m_bytes.back() = static_cast<uint8_t>(m_bytes.back() | ((value >> i) & 1) << (7 - m_count % 8));
            ++m_count;
        }
    }
    Stream Finish() const { return m_bytes; }

private:
    Stream m_bytes;
    size_t m_count = 0;
};

constexpr int kRunA = 0;
constexpr int kRunB = 1;

// One block as the encoder below writes it; a test changes a field to make it bad.
struct Block {
    uint64_t magic = 0x314159265359;
    uint32_t crc = 0;
    bool randomised = false;
    uint32_t origin = 0;
    std::vector<uint8_t> used; // the byte values in the map
    int groups = 2;
    std::vector<int> selectors; // move-to-front indexes of the groups; default: one 0 per 50 symbols
    std::vector<std::vector<int>> lengths; // per group and symbol
    std::vector<int> symbols; // ending with the end symbol
};

// The run-length symbols of a run of n front bytes.
void PutRun(std::vector<int>& symbols, uint32_t n)
{
    for (; n > 0; n = (n - 1) / 2)
        if (n % 2 == 1) {
            symbols.push_back(kRunA);
        } else {
            symbols.push_back(kRunB);
            --n;
        }
}

// A block of the given last column: move-to-front with runs, every code of
// one length (alphabet size rounded up to a power of two).
Block BlockOfTransform(const std::string& column, uint32_t origin, uint32_t crc)
{
    Block block;
    block.crc = crc;
    block.origin = origin;
    for (int b = 0; b < 256; ++b)
        if (column.find(static_cast<char>(b)) != std::string::npos)
            block.used.push_back(static_cast<uint8_t>(b));
    std::vector<uint8_t> front = block.used;
    uint32_t run = 0;
    for (unsigned char c : column) {
        const auto index = static_cast<int>(std::find(front.begin(), front.end(), c) - front.begin());
        if (index == 0) {
            ++run;
            continue;
        }
        PutRun(block.symbols, run);
        run = 0;
        block.symbols.push_back(index + 1);
        front.erase(front.begin() + index);
        front.insert(front.begin(), c);
    }
    PutRun(block.symbols, run);
    const int alphabet = static_cast<int>(block.used.size()) + 2;
    block.symbols.push_back(alphabet - 1);
    int length = 1;
    while ((1 << length) < alphabet)
        ++length;
    block.lengths.assign(static_cast<size_t>(block.groups), std::vector<int>(static_cast<size_t>(alphabet), length));
    return block;
}

// A block holding data (its bytes as they stand in the block: four equal
// bytes are followed by a repeat count), transformed by sorting its rotations.
Block BlockOf(const std::string& data, uint32_t crc)
{
    const size_t n = data.size();
    std::vector<size_t> rotations(n);
    std::iota(rotations.begin(), rotations.end(), size_t{0});
    std::sort(rotations.begin(), rotations.end(), [&](size_t a, size_t b) {
        for (size_t i = 0; i < n; ++i)
            if (data[(a + i) % n] != data[(b + i) % n])
                return static_cast<unsigned char>(data[(a + i) % n]) < static_cast<unsigned char>(data[(b + i) % n]);
        return false;
    });
    std::string column;
    for (size_t r : rotations)
        column += data[(r + n - 1) % n];
    const auto origin = static_cast<uint32_t>(std::find(rotations.begin(), rotations.end(), 0) - rotations.begin());
    return BlockOfTransform(column, origin, crc);
}

// A block of data without runs of four, its CRC right.
Block TextBlock(const std::string& data)
{
    return BlockOf(data, BlockCrc(data));
}

void PutCodeLengths(BitWriter& w, const std::vector<int>& lengths)
{
    int current = lengths[0];
    w.Put(static_cast<uint64_t>(current), 5);
    for (int length : lengths) {
        for (; current != length; current += current < length ? 1 : -1)
            w.Put(current < length ? 0b10 : 0b11, 2);
        w.Put(0, 1);
    }
}

// Canonical codes of the lengths, shortest first, in symbol order.
std::vector<uint32_t> Codes(const std::vector<int>& lengths)
{
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int length = 1; length <= 20; ++length) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == length)
                codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

void PutBlock(BitWriter& w, const Block& block)
{
    w.Put(block.magic, 48);
    w.Put(block.crc, 32);
    w.Put(block.randomised, 1);
    w.Put(block.origin, 24);
    uint32_t ranges = 0;
    for (uint8_t b : block.used)
        ranges |= 0x8000u >> (b / 16);
    w.Put(ranges, 16);
    for (int range = 0; range < 16; ++range) {
        if (!(ranges & (0x8000u >> range)))
            continue;
        uint32_t bytes = 0;
        for (uint8_t b : block.used)
            if (b / 16 == range)
                bytes |= 0x8000u >> (b % 16);
        w.Put(bytes, 16);
    }
    w.Put(static_cast<uint64_t>(block.groups), 3);
    std::vector<int> selectors = block.selectors;
    if (selectors.empty() && !block.symbols.empty())
        selectors.assign((block.symbols.size() + 49) / 50, 0);
    w.Put(selectors.size(), 15);
    for (int index : selectors)
        w.Put((uint64_t{1} << (index + 1)) - 2, index + 1);
    for (const std::vector<int>& lengths : block.lengths)
        PutCodeLengths(w, lengths);
    std::vector<int> order(static_cast<size_t>(std::max(block.groups, 1)));
    std::iota(order.begin(), order.end(), 0);
    for (size_t i = 0; i < block.symbols.size(); ++i) {
        size_t group = 0;
        if (i / 50 < selectors.size()) { // the group of selector i / 50, taken to the front of the order
            const auto index = static_cast<size_t>(selectors[i / 50]);
            if (i % 50 == 0 && index < order.size())
                std::rotate(order.begin(), order.begin() + static_cast<ptrdiff_t>(index),
                    order.begin() + static_cast<ptrdiff_t>(index) + 1);
            group = static_cast<size_t>(order[0]);
        }
        const std::vector<int>& lengths = block.lengths[std::min(group, block.lengths.size() - 1)];
        const auto symbol = static_cast<size_t>(block.symbols[i]);
        w.Put(Codes(lengths)[symbol], lengths[symbol]);
    }
}

struct StreamSpec {
    std::string head = "BZh9";
    std::vector<Block> blocks;
    int64_t crcDelta = 0; // added to the stream CRC
};

Stream Write(const StreamSpec& spec)
{
    BitWriter w;
    for (char c : spec.head)
        w.Put(static_cast<uint8_t>(c), 8);
    uint32_t crc = 0;
    for (const Block& block : spec.blocks) {
        PutBlock(w, block);
        crc = ((crc << 1) | (crc >> 31)) ^ block.crc;
    }
    w.Put(0x177245385090, 48);
    w.Put(static_cast<uint32_t>(crc + spec.crcDelta), 32);
    return w.Finish();
}

Stream WriteBlocks(std::vector<Block> blocks)
{
    StreamSpec spec;
    spec.blocks = std::move(blocks);
    return Write(spec);
}

Stream Join(std::initializer_list<Stream> parts)
{
    Stream all;
    for (const Stream& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One decoder run on memory, set up as an extraction sets it up.
struct Bunzip2Run {
    explicit Bunzip2Run(Stream stream, int32_t step = InputBufferSize, int64_t inputSize = kSizeUnknown,
        int64_t outputSize = kSizeUnknown)
        : input(std::move(stream), step)
        , window(DecodeBufferSize, inflate_test::kStaleWindowByte)
    {
        state.input = &input;
        state.output = &output;
        state.window = window.data();
        state.inputSize = inputSize;
        state.outputSize = outputSize;
    }
    int32_t Decode()
    {
        const int32_t result = Bunzip2(state);
        EXPECT_EQ(~state.crc, Crc32Of(std::string(output.bytes.begin(), output.bytes.end())));
        EXPECT_TRUE(std::all_of(output.writes.begin(), output.writes.end(), [](int32_t n) { return n <= WindowSize; }));
        return result;
    }

    MemoryInput input;
    MemoryOutput output;
    Stream window;
    DecoderState state;
};

Stream ReadStream(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    return Stream(bytes.begin(), bytes.end());
}

TEST(Bzip2, ArchivesOfRealToolsUnpackExactly)
{
    const std::map<std::string, std::string> expected = ExpectedHashes();
    ASSERT_EQ(expected.size(), 3u);
    const struct {
        const char* archive;
        std::vector<std::pair<std::string, std::string>> files; // as extracted, as listed
    } archives[] = {{"7z-bzip2.zip", {{"words.txt", "words.txt"}, {"runs.bin", "runs.bin"}}},
        {"infozip-bzip2.zip", {{"words.txt", "words.txt"}, {"runs.bin", "runs.bin"}}},
        {"infozip-stream.zip", {{"-", "words.txt"}}}, // sizes in a data descriptor
        {"python-bzip2.zip", {{"words.txt", "words.txt"}, {"runs.bin", "runs.bin"}}}}; // two blocks of level 1
    for (const auto& a : archives) {
        SCOPED_TRACE(a.archive);
        ScratchDir scratch;
        const std::string target = scratch.Sub("out");
        FakeUi ui;
        EXPECT_EQ(ExtractArchive((Bzip2Fixtures() / a.archive).string().c_str(), target.c_str(), "*.*", nullptr, nullptr),
            static_cast<int32_t>(a.files.size()));
        for (const auto& [name, listed] : a.files)
            EXPECT_EQ(Sha256Hex(ReadFile(scratch.Path() / "out" / name)), expected.at(listed)) << name;
    }
}

// The randomised block passes the whole table of gaps and begins it again.
TEST(Bzip2, ARandomisedBlockInSmallStepsAndConcatenatedStreams)
{
    const Stream stream = ReadStream(Bzip2Fixtures() / "randomised.bz2");
    const std::string expected = ExpectedHashes().at("randomised.out");
    for (int32_t step : {1, 3, 8, 9, 4095, InputBufferSize}) {
        SCOPED_TRACE(step);
        Bunzip2Run known(stream, step, static_cast<int64_t>(stream.size()));
        EXPECT_EQ(known.Decode(), ZipOk);
        EXPECT_EQ(Hash(known.output.bytes), expected);
        Bunzip2Run twice(Join({stream, stream}), step);
        EXPECT_EQ(twice.Decode(), ZipOk);
        const Stream& out = twice.output.bytes;
        ASSERT_EQ(out.size() % 2, 0u);
        EXPECT_EQ(Hash(Stream(out.begin(), out.begin() + static_cast<ptrdiff_t>(out.size() / 2))), expected);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(out.size() / 2),
            out.begin() + static_cast<ptrdiff_t>(out.size() / 2)));
    }
}

TEST(Bzip2, RunsSelectorsAndCodeSetsOfHandMadeBlocks)
{
    // Four equal bytes and a count: "abbbb" and 3 more, then four at the block's end with a count of 0.
    const std::string counted = std::string("abbbb\x03xyyyy\x00", 12);
    const Block runs = BlockOf(counted, BlockCrc("abbbbbbbxyyyy"));
    // Three code sets; the symbols go in groups of 50 through sets 0, 2, 2, 0 and 0.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "the quick brown fox " + std::to_string(i * 37) + " jumps over the lazy dog; ";
    Block groups = TextBlock(text);
    ASSERT_GT(groups.symbols.size(), 150u);
    ASSERT_LE(groups.symbols.size(), 250u);
    groups.groups = 3;
    groups.lengths.resize(3, groups.lengths[0]);
    std::fill(groups.lengths[2].begin(), groups.lengths[2].end(), 9); // an incomplete set
    groups.lengths[2][0] = 1;
    groups.selectors = {0, 2, 0, 1, 0};
    const Stream stream = WriteBlocks({runs, groups, TextBlock("z")});
    Bunzip2Run run(stream);
    EXPECT_EQ(run.Decode(), ZipOk);
    EXPECT_EQ(std::string(run.output.bytes.begin(), run.output.bytes.end()), "abbbbbbbxyyyy" + text + "z");
}

// No encoder writes a last column whose walk from the origin comes back
// before it has passed every byte (here after two of five), but such a
// block decodes elsewhere to what the walk forward gives, round and round;
// a CRC made for that must pass here too.
TEST(Bzip2, ABlockWhoseWalkReturnsEarlyDecodesAsWalkedForward)
{
    Bunzip2Run run(WriteBlocks({BlockOfTransform("bacde", 0, BlockCrc("ababa"))}));
    EXPECT_EQ(run.Decode(), ZipOk);
    EXPECT_EQ(std::string(run.output.bytes.begin(), run.output.bytes.end()), "ababa");
}

TEST(Bzip2, EveryFaultOfTheFormatIsBadData)
{
    const std::string text = "bad data of every kind";
    const std::function<void(StreamSpec&)> faults[] = {
        [](StreamSpec& s) { s.head = "BZx9"; },
        [](StreamSpec& s) { s.head = "BZh0"; },
        [](StreamSpec& s) { s.blocks[0].magic ^= 1; },
        [](StreamSpec& s) { s.blocks[0].crc ^= 1; },
        [](StreamSpec& s) { s.crcDelta = 1; },
        [](StreamSpec& s) { s.blocks[0].used.clear(); },
        [](StreamSpec& s) { s.blocks[0].groups = 1; },
        [](StreamSpec& s) { s.blocks[0].groups = 7; },
        [](StreamSpec& s) { s.blocks[0].selectors = {}; s.blocks[0].symbols.clear(); }, // no selector at all
        [](StreamSpec& s) { s.blocks[0].selectors = {2}; }, // a group that is not there
        [](StreamSpec& s) { s.blocks[0].lengths[1][3] = 0; },
        [](StreamSpec& s) { s.blocks[0].lengths[0][0] = 21; },
        [](StreamSpec& s) { std::fill(s.blocks[0].lengths[1].begin(), s.blocks[0].lengths[1].end(), 1); }, // too many codes
        [](StreamSpec& s) { s.blocks[0].origin = 22; }, // the rotation's index past the block
        [](StreamSpec& s) { // more symbols than the selectors cover
            s.blocks[0].symbols.insert(s.blocks[0].symbols.begin(), 60, kRunA);
            s.blocks[0].selectors = {0};
        },
        [](StreamSpec& s) { // a run longer than blocks of level 1
            s.head = "BZh1";
            s.blocks[0].symbols.clear();
            PutRun(s.blocks[0].symbols, 100001);
            s.blocks[0].symbols.push_back(static_cast<int>(s.blocks[0].used.size()) + 1);
        },
        [](StreamSpec& s) { s.blocks[0].origin = 0; s.blocks[0].symbols = {static_cast<int>(s.blocks[0].used.size()) + 1}; }, // empty block
    };
    int index = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(index++);
        StreamSpec spec;
        spec.blocks = {TextBlock(text)};
        fault(spec);
        Bunzip2Run run(Write(spec));
        EXPECT_EQ(run.Decode(), ZipBadData);
    }
    StreamSpec good;
    good.blocks = {TextBlock(text)};
    Bunzip2Run run(Write(good));
    EXPECT_EQ(run.Decode(), ZipOk);
    EXPECT_EQ(std::string(run.output.bytes.begin(), run.output.bytes.end()), text);
}

// The transform vector is sized by the entry's size where the header gives it.
TEST(Bzip2, ABlockLongerThanTheEntryAllowsIsBadDataBeforeAnyOutput)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>(i * 7 % 251);
    const Stream stream = WriteBlocks({TextBlock(text)});
    Bunzip2Run exact(stream, InputBufferSize, kSizeUnknown, 1000);
    EXPECT_EQ(exact.Decode(), ZipOk);
    Bunzip2Run small(stream, InputBufferSize, kSizeUnknown, 100);
    EXPECT_EQ(small.Decode(), ZipBadData);
    EXPECT_TRUE(small.output.bytes.empty());
}

TEST(Bzip2, InputEndingAnywhereIsAReadError)
{
    const Stream first = WriteBlocks({TextBlock("first block"), TextBlock("and the second one")});
    const Stream stream = Join({first, WriteBlocks({TextBlock("a second stream")})});
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A cut within the second stream's header leaves the first whole and bytes after it that start no stream.
        const bool whole = cut >= first.size() && cut < first.size() + 4;
        for (int64_t size : {kSizeUnknown, static_cast<int64_t>(cut)}) {
            Bunzip2Run run(Stream(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut)), 1, size);
            EXPECT_EQ(run.Decode(), whole ? ZipOk : ZipReadError);
        }
    }
}

// A few bytes of runs stand for 46 MB (each "aaaa" and count 255 of the
// block gives 259 bytes): Escape pressed once output flows stops it within
// a few pieces, though no more input is loaded.
TEST(Bzip2, EscapeStopsABlockOfLongRuns)
{
    constexpr uint32_t kPeriods = 180000;
    // The sorted rotations of ("aaaa" 0xFF) repeated: those that begin at
    // the first 'a' of a period (the last column holds the 0xFF before it),
    // then at the second, third and fourth 'a', then at 0xFF.
    const std::string column = std::string(kPeriods, '\xFF') + std::string(4 * kPeriods, 'a');
    class PressingOutput : public MemoryOutput {
    public:
        explicit PressingOutput(FakeUi& ui) : m_ui(ui) { }
        bool Write(const uint8_t* data, int32_t length) override
        {
            m_ui.keyDown = 27;
            ++pieces;
            return length > 0 && data != nullptr;
        }
        int pieces = 0;

    private:
        FakeUi& m_ui;
    };
    FakeUi ui;
    Bunzip2Run run(WriteBlocks({BlockOfTransform(column, 0, 0)}));
    PressingOutput output(ui);
    run.state.output = &output;
    run.state.ui = &ui;
    run.state.abortKey = 27;
    EXPECT_EQ(Bunzip2(run.state), ZipAborted);
    EXPECT_LE(output.pieces, 64);
}

TEST(Bzip2, AnEntryAmongDeflatedOnesUnpacks)
{
    const std::string text = "a bzip2 entry between deflated ones";
    const Stream stream = WriteBlocks({TextBlock(text)});
    ZipItem bzip2{"b.txt", text};
    bzip2.method = 12;
    bzip2.packed = std::string(stream.begin(), stream.end());
    ScratchDir scratch;
    WriteFile(scratch.Path() / "a.zip",
        BuildZip({DeflatedInStoredBlock("a.txt", "first"), bzip2, DeflatedInStoredBlock("c.txt", "last")}));
    FakeUi ui;
    const std::string target = scratch.Sub("out");
    EXPECT_EQ(ExtractArchive(scratch.Sub("a.zip").c_str(), target.c_str(), "*.*", nullptr, nullptr), 3);
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "a.txt"), "first");
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "b.txt"), text);
    EXPECT_EQ(ReadFile(scratch.Path() / "out" / "c.txt"), "last");
}

} // namespace
