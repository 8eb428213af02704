// The Zstandard decoder on memory: the streams Debian's zstd made
// (tests/fixtures/zstd), fed in steps of every size and cut short, and
// hand-assembled frames for each fault the format names.
#include "UnzipTestSupport.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

class MemoryInput : public ZipInput {
public:
    explicit MemoryInput(Bytes data, size_t step = SIZE_MAX)
        : m_data(std::move(data))
        , m_step(step)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        const size_t count = std::min({static_cast<size_t>(length), m_step, m_data.size() - m_pos});
        std::copy_n(m_data.data() + m_pos, count, buffer);
        m_pos += count;
        return static_cast<int32_t>(count);
    }

private:
    Bytes m_data;
    size_t m_step;
    size_t m_pos = 0;
};

class MemoryOutput : public ZipOutput {
public:
    bool Write(const uint8_t* data, int32_t length) override
    {
        if (keep)
            bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        largestWrite = std::max(largestWrite, length);
        written += length;
        return true;
    }
    bool keep = true;
    Bytes bytes;
    int32_t largestWrite = 0;
    int64_t written = 0;
};

struct ZstdRun {
    explicit ZstdRun(Bytes stream, size_t step = SIZE_MAX)
        : input(std::move(stream), step)
    {
        std::fill(std::begin(window), std::end(window), uint8_t{0xA5});
        state->input = &input;
        state->output = &output;
        state->window = window;
    }
    int32_t Decode(int64_t inputSize, int64_t outputSize = kSizeUnknown)
    {
        state->inputSize = inputSize;
        state->outputSize = outputSize;
        const int32_t result = Unzstd(*state);
        EXPECT_EQ(~state->crc, Crc32Of(output.bytes)) << "the CRC-32 covers everything written";
        return result;
    }

    MemoryInput input;
    MemoryOutput output;
    std::unique_ptr<DecoderState> state = std::make_unique<DecoderState>();
    static inline uint8_t window[DecodeBufferSize];
};

// Decodes stream as an entry of known compressed size; the archive goes on behind it.
int32_t Decode(const Bytes& stream, Bytes* output = nullptr, size_t step = SIZE_MAX)
{
    ZstdRun run(stream + Bytes(16, 'Z'), step);
    const int32_t result = run.Decode(static_cast<int64_t>(stream.size()));
    if (output)
        *output = run.output.bytes;
    return result;
}

Bytes Fixture(const std::string& name)
{
    return ReadFile(fs::path(FixtureDir()) / ".." / "zstd" / name);
}

struct Stream {
    const char* file;
    const char* content;
};

// What make.py in the fixture folder packed, and how.
const Stream kStreams[] = {
    {"level1.zst", "text.bin"}, {"level3.zst", "text.bin"}, {"level19.zst", "text.bin"},
    {"ultra22.zst", "text.bin"}, {"long.zst", "text.bin"}, {"nocheck.zst", "text.bin"},
    {"stdin.zst", "text.bin"}, // no content size
    {"window1k.zst", "text.bin"}, // no content size, 1 KiB window: the window moves down
    {"frames.zst", "text.bin"}, // two frames, the second without content size and checksum
};

TEST(Zstd, StreamsOfTheZstdToolDecodeExactlyInReadsOfAnySize)
{
    for (const Stream& s : kStreams) {
        const Bytes stream = Fixture(s.file);
        const Bytes content = Fixture(s.content);
        ASSERT_FALSE(stream.empty()) << s.file;
        for (const size_t step : {size_t{1}, size_t{7}, size_t{4096}}) {
            ZstdRun run(stream + Bytes(16, 'Z'), step);
            EXPECT_EQ(run.Decode(static_cast<int64_t>(stream.size()), static_cast<int64_t>(content.size())), ZipOk)
                << s.file << " in steps of " << step;
            EXPECT_TRUE(run.output.bytes == content) << s.file << " in steps of " << step;
            EXPECT_LE(run.output.largestWrite, WindowSize) << s.file;
        }
    }
}

TEST(Zstd, AStreamOfUnknownSizeEndsBeforeTheDataDescriptor)
{
    const Bytes descriptor = "PK\x07\x08" + Bytes(12, '\x01');
    for (const char* file : {"level3.zst", "frames.zst", "small.zst"}) {
        ZstdRun run(Fixture(file) + descriptor);
        EXPECT_EQ(run.Decode(kSizeUnknown), ZipOk) << file;
        const DecoderState& state = *run.state;
        ASSERT_GE(state.inputLast + 1 - state.inputPos, 4) << file;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(state.inputBuffer + state.inputPos), 4), "PK\x07\x08") << file;
    }
}

TEST(Zstd, InputCutShortIsAReadError)
{
    const Bytes small = Fixture("small.zst");
    for (size_t length = 0; length < small.size(); ++length)
        EXPECT_EQ(Decode(small.substr(0, length)), ZipReadError) << length;
    const Bytes big = Fixture("level19.zst");
    for (const size_t length : {size_t{5000}, size_t{40000}, big.size() - 5, big.size() - 1})
        EXPECT_EQ(Decode(big.substr(0, length)), ZipReadError) << length;
}

// --- Hand-assembled frames ---

const Bytes kMagic = "\x28\xB5\x2F\xFD";

// A frame with a window of 1 KiB, no content size and no checksum around blocks.
Bytes Frame(const Bytes& blocks)
{
    return kMagic + Bytes(2, '\0') + blocks;
}

// A frame of one segment with content size `size` (one byte).
Bytes SizedFrame(uint8_t size, const Bytes& blocks)
{
    return kMagic + Bytes{'\x20', static_cast<char>(size)} + blocks;
}

// A block header: last flag, type, size.
Bytes Block(bool last, int type, uint32_t size)
{
    const uint32_t value = (last ? 1u : 0u) | static_cast<uint32_t>(type) << 1 | size << 3;
    return Bytes{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value >> 16)};
}

Bytes CompressedBlock(const Bytes& content)
{
    return Block(true, 2, static_cast<uint32_t>(content.size())) + content;
}

// Raw literals "abc", then one sequence of single-symbol tables: literal
// length code 3, offset code `offsetCode` with its extra bits (a backward
// stream ending in `bits`), match length code 0 (3 bytes).
Bytes OneSequence(char offsetCode, char bits)
{
    return CompressedBlock(Bytes{'\x18', 'a', 'b', 'c', '\x01', '\x54', '\x03', offsetCode, '\x00', bits});
}

TEST(Zstd, AHandMadeSequenceCopiesFromBehind)
{
    Bytes output;
    // Offset code 2 with extra bits 00: offset value 4, one byte back.
    EXPECT_EQ(Decode(Frame(OneSequence('\x02', '\x04')), &output), ZipOk);
    EXPECT_EQ(output, "abcccc");
    // A skippable frame between two frames is passed over.
    const Bytes skippable("\x5A\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
    EXPECT_EQ(Decode(Frame(OneSequence('\x02', '\x04')) + skippable + Frame(Block(true, 1, 2) + "q"), &output),
        ZipOk);
    EXPECT_EQ(output, "abccccqq");
}

TEST(Zstd, FaultsOfTheFormatAreBadData)
{
    const struct {
        const char* what;
        Bytes stream;
        int32_t result;
    } cases[] = {
        {"wrong magic", "\x28\xB5\x2F\xFE" + Bytes{'\x20', '\x01'} + Block(true, 0, 1) + "a", ZipBadData},
        {"reserved bit in the frame header", kMagic + Bytes{'\x28', '\x01'} + Block(true, 0, 1) + "a", ZipBadData},
        {"reserved block type", Frame(Block(true, 3, 1) + "a"), ZipBadData},
        {"block beyond the window's block size",
            kMagic + Bytes{'\x00', '\x00'} + Block(true, 0, 1025) + Bytes(1025, 'a'), ZipBadData},
        {"content shorter than its size", SizedFrame(10, Block(true, 0, 5) + "aaaaa"), ZipBadData},
        {"content longer than its size", SizedFrame(3, Block(true, 1, 5) + "a"), ZipBadData},
        {"wrong checksum", kMagic + Bytes{'\x24', '\x01'} + Block(true, 0, 1) + "a" + Bytes(4, '\0'), ZipBadData},
        {"trailing bytes that are no frame", Frame(Block(true, 0, 1) + "a") + "junk", ZipBadData},
        {"offset beyond the frame's start", Frame(OneSequence('\x05', '\x20')), ZipBadData},
        {"repeat offset less one, which is zero",
            Frame(CompressedBlock(Bytes{'\x00', '\x01', '\x54', '\x00', '\x01', '\x00', '\x03'})), ZipBadData},
        {"reserved bits of the sequence modes",
            Frame(CompressedBlock(Bytes{'\x18', 'a', 'b', 'c', '\x01', '\x55', '\x03', '\x02', '\x00', '\x04'})),
            ZipBadData},
        {"sequence table repeated before any was sent",
            Frame(CompressedBlock(Bytes{'\x18', 'a', 'b', 'c', '\x01', '\xFC', '\x04'})), ZipBadData},
        {"Huffman table repeated before any was sent",
            Frame(CompressedBlock(Bytes{'\x43', '\x40', '\x00', '\x01', '\x00'})), ZipBadData},
        {"Huffman weight above the longest code",
            Frame(CompressedBlock(Bytes{'\x42', '\x80', '\x00', '\x80', '\xC0', '\x00'})), ZipBadData},
        {"sequence stream without its start marker", Frame(OneSequence('\x02', '\x00')), ZipBadData},
        {"sequence stream with bits left over", Frame(OneSequence('\x02', '\x08')), ZipBadData},
        {"frame that needs a dictionary", kMagic + Bytes{'\x21', '\x05', '\x01'} + Block(true, 0, 1) + "a",
            ZipUnsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.stream), c.result) << c.what;
}

TEST(Zstd, AWindowBeyondTheMemoryLimitFailsTheEntry)
{
    // Window descriptors of 512 MiB (exponent 19) and of 2^41 bytes, and a
    // single segment of 1 TiB.
    const Bytes blocks = Block(true, 0, 1) + "a";
    for (const Bytes& header : {Bytes{'\x00', '\x98'}, Bytes{'\x00', '\xFF'},
             Bytes{'\xE0', '\x00', '\x00', '\x00', '\x00', '\x00', '\x01', '\x00', '\x00'}}) {
        EXPECT_EQ(Decode(kMagic + header + blocks), ZipMemoryLimit);
    }
    // A window of 256 MiB itself is allowed; the content size (257 bytes) bounds what is allocated.
    EXPECT_EQ(Decode(kMagic + Bytes{'\x40', '\x90', '\x01', '\x00'} + Block(true, 0, 257) + Bytes(257, 'a')), ZipOk);
}

// Asks for the abort key only from the second poll on: the first comes with
// the first input, and after it the stream never needs more.
class LateEscape : public ZipUi {
public:
    void DispatchPendingMessages() override { }
    bool IsKeyDown(int32_t) override { return ++polls > 1; }
    uint32_t TickCount() override { return 1; }
    int polls = 0;
};

TEST(Zstd, EscapeStopsAStreamThatMakesMuchFromLittle)
{
    // 2000 RLE blocks of 128 KiB each (250 MiB) from 8 KiB of input, of unknown sizes.
    Bytes stream = kMagic + Bytes{'\x00', '\x38'};
    for (int i = 0; i < 2000; ++i)
        stream += Block(i == 1999, 1, 128 * 1024) + "r";
    ZstdRun run(stream);
    LateEscape ui;
    run.state->ui = &ui;
    run.state->abortKey = 27;
    run.output.keep = false;
    run.state->inputSize = kSizeUnknown;
    run.state->outputSize = kSizeUnknown;
    EXPECT_EQ(Unzstd(*run.state), ZipAborted);
    EXPECT_LT(run.output.written, int64_t{64} << 20);
}

} // namespace
