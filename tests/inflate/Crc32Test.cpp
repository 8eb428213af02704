// CRC-32 against published check values and a bit-at-a-time model, over
// lengths and alignments that reach every path of the word-wise loop.
#include "Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Crc32Update works on the raw register: the caller starts it with all ones and inverts the
// result. Empty text leaves the register alone, so its CRC is 0.
uint32_t Crc(const std::string& text)
{
    return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The slow reference, one bit at a time with the reflected polynomial. 0u - (crc & 1u) is all ones
// if the low bit is set and 0 otherwise, so the polynomial is applied without a branch: a register
// of 1 becomes 0xEDB88320, one of 2 becomes 1.
uint32_t BitwiseCrc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Crc32, KnownValues)
{
    struct Row {
        const char* text;
        uint32_t crc;
    };
    for (const Row& row : {Row{"", 0x00000000u}, Row{"a", 0xE8B7BE43u}, Row{"123456789", 0xCBF43926u},
             Row{"The quick brown fox jumps over the lazy dog", 0x414FA339u}}) {
        EXPECT_EQ(Crc(row.text), row.crc) << row.text;
    }
}

// Every way this processor has, over lengths that reach each of their
// loops and remainders, and split where a way's minimum length cuts in.
TEST(Crc32, EveryWayMatchesTheBitwiseModelAtEveryAlignmentAndSplit)
{
    // Room for the largest offset and length together: 15 + 7984 = 7999.
    std::vector<uint8_t> data(8000);
    // A fixed seed gives the same bytes in each run. They are taken from bit 16 up because the low
    // bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const struct {
        Crc32Way way;
        const char* name;
    } ways[] = {{Crc32Way::Tables, "tables"}, {Crc32Way::Clmul, "clmul"}, {Crc32Way::ClmulAvx, "clmul avx"},
        {Crc32Way::Fold256, "fold 256"}, {Crc32Way::Fold512, "fold 512"}};
    for (const auto& way : ways) {
        if (!Crc32WayAvailable(way.way)) {
            std::printf("[ SKIPPED  ] %s: not on this processor\n", way.name);
            continue;
        }
        // Sixteen successive offsets meet every alignment to 16 bytes, wherever the vector's
        // storage begins.
        for (size_t offset = 0; offset < 16; ++offset) {
            for (size_t length : {0, 1, 7, 15, 16, 17, 63, 64, 65, 79, 128, 200, 255, 256, 257, 300, 383, 400, 511, 512,
                     513, 600, 767, 800, 3071, 3072, 7000, 7984}) {
                const uint8_t* p = data.data() + offset;
                const uint32_t expected = BitwiseCrc(p, length);
                EXPECT_EQ(~Crc32UpdateWay(way.way, 0xFFFFFFFFu, p, length), expected)
                    << way.name << " " << offset << "+" << length;
                // The first call's raw register goes into the second without being inverted.
                // Length 400 splits into 133 and 267; length 1 gives an empty first part, which
                // must leave the register unchanged.
                const size_t third = length / 3;
                const uint32_t split = Crc32UpdateWay(
                    way.way, Crc32UpdateWay(way.way, 0xFFFFFFFFu, p, third), p + third, length - third);
                EXPECT_EQ(~split, expected) << way.name << " " << offset << "+" << length << " split";
            }
        }
    }
}

} // namespace
