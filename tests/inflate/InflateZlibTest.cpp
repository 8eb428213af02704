// Differential test against zlib: data of many kinds, compressed by zlib at
// every level and strategy, must come back byte for byte, also when the input
// arrives one byte per read; and where zlib accepts a damaged stream, the
// decoder must accept it too and produce the same bytes.
#include "Crc32.h"
#include "GeneratedData.h"
#include "InflateTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using namespace inflate_test;

namespace {

// Compresses in a single call. The negative window bits select raw deflate with a 32 KiB window
// and no zlib header or trailer, which is the form Inflate is given here.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // The bound depends on the level and strategy, so it is asked for after deflateInit2. With
    // that much room one Z_FINISH call can complete the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's raw inflate; false unless the stream ends properly.
bool ZlibInflate(const Bytes& stream, Bytes& out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    // Output is capped at 1 MiB. A damaged stream that expands beyond this does not reach
    // Z_STREAM_END, so it counts as not accepted.
    out.assign(1 << 20, 0);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

uint32_t ZlibCrc(const Bytes& data)
{
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

struct Setting {
    int level;
    int strategy;
};
// Level 0 yields stored blocks, Z_HUFFMAN_ONLY no matches, Z_RLE only matches at distance 1, and
// Z_FIXED only the fixed codes.
const Setting kSettings[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
    {9, Z_DEFAULT_STRATEGY}, {6, Z_FILTERED}, {6, Z_HUFFMAN_ONLY}, {6, Z_RLE}, {6, Z_FIXED}};

TEST(InflateAgainstZlib, EveryKindLevelAndStrategy)
{
    uint32_t seed = 1;
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs, Kind::LongMatches, Kind::Records}) {
        for (size_t size :
            {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{100}, size_t{5000}, size_t{70000}, size_t{400000}}) {
            const Bytes data = Generate(kind, size, seed++);
            for (const Setting& setting : kSettings) {
                const Bytes stream = ZlibDeflate(data, setting.level, setting.strategy);
                // One byte per read is slow on large inputs; the mid-sized ones cover it.
                for (int32_t step : {InputBufferSize, size <= 70000 ? 1 : 4093}) {
                    SCOPED_TRACE(testing::Message() << KindName(kind) << " size " << size << " level " << setting.level
                                                    << " strategy " << setting.strategy << " step " << step);
                    // An entry with its sizes in the header.
                    InflateRun run(
                        stream, step, static_cast<int64_t>(stream.size()), static_cast<int64_t>(data.size()));
                    ASSERT_EQ(run.Run(), ZipOk);
                    ASSERT_EQ(run.output.bytes, data);
                    EXPECT_EQ(run.Crc(), ZlibCrc(data));
                }
            }
        }
    }
}

// The check goes one way: where zlib rejects a stream, the decoder may still return any of the
// three listed results.
TEST(InflateAgainstZlib, DamagedStreamsThatZlibAcceptsDecodeAlike)
{
    std::mt19937 rng(7);
    const Bytes data = Generate(Kind::Text, 30000, 99);
    const Bytes streams[] = {ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY), ZlibDeflate(data, 6, Z_FIXED),
        ZlibDeflate(Generate(Kind::LongMatches, 30000, 5), 6, Z_DEFAULT_STRATEGY)};
    int accepted = 0;
    for (const Bytes& original : streams) {
        for (int trial = 0; trial < 400; ++trial) {
            Bytes stream = original;
            const int flips = 1 + static_cast<int>(rng() % 3);
            // Flips may hit the same bit twice and cancel out, leaving the stream as it was.
            for (int f = 0; f < flips; ++f)
                stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            Bytes expected;
            // Both sizes stay unknown, so the decoder has to find the end from the stream itself.
            // Odd trials read one byte at a time.
            InflateRun run(stream, trial % 2 ? 1 : InputBufferSize);
            const int32_t result = run.Run();
            EXPECT_TRUE(result == ZipOk || result == ZipBadData || result == ZipReadError) << result;
            if (!ZlibInflate(stream, expected))
                continue;
            ++accepted;
            ASSERT_EQ(result, ZipOk) << "trial " << trial;
            ASSERT_EQ(run.output.bytes, expected) << "trial " << trial;
        }
    }
    // Without an accepted stream the comparisons above would never have run and the test would
    // pass emptily.
    EXPECT_GT(accepted, 0);
}

TEST(Crc32AgainstZlib, LargeBuffers)
{
    const Bytes data = Generate(Kind::Random, 1 << 20, 3);
    // The offsets shift the start address, so the checksum is also taken from odd addresses and
    // over lengths that are not round.
    for (size_t offset : {size_t{0}, size_t{1}, size_t{5}}) {
        const size_t length = data.size() - offset;
        // Crc32Update works on the raw register, so the caller starts it at all ones and inverts
        // the result; zlib's crc32 does both internally.
        EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, data.data() + offset, length),
            static_cast<uint32_t>(crc32(0, data.data() + offset, static_cast<uInt>(length))));
    }
}

} // namespace
