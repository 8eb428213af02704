// CRC-32 against published check values and a bit-at-a-time model, over
// lengths and alignments that reach every path of the word-wise loop.
#include "Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Crc(const std::string& text)
{
    return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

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

// Both ways (carry-less multiplication where the processor has it, and the
// tables) over lengths that reach each of their loops and remainders.
TEST(Crc32, MatchesTheBitwiseModelAtEveryAlignmentAndSplit)
{
    std::vector<uint8_t> data(8000);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length :
            {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64}, size_t{65},
                size_t{79}, size_t{128}, size_t{200}, size_t{3071}, size_t{3072}, size_t{7000}, size_t{7984}}) {
            const uint8_t* p = data.data() + offset;
            const uint32_t expected = BitwiseCrc(p, length);
            EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, p, length), expected) << offset << "+" << length;
            EXPECT_EQ(~Crc32UpdatePortable(0xFFFFFFFFu, p, length), expected) << offset << "+" << length << " tables";
            const size_t half = length / 3;
            const uint32_t split = Crc32Update(Crc32Update(0xFFFFFFFFu, p, half), p + half, length - half);
            EXPECT_EQ(~split, expected) << offset << "+" << length << " split";
        }
    }
}

} // namespace
