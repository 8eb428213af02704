#include "Crc64.h"

#include <array>

namespace {

constexpr uint64_t kPolynomial = 0xC96C5795D7870F42ull; // reflected

// Eight tables: table k gives the register's change from a byte that k more bytes follow.
using Tables = std::array<std::array<uint64_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint64_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ kPolynomial : crc >> 1;
        tables[0][byte] = crc;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF];
    return tables;
}

constexpr Tables kTables = MakeTables();

} // namespace

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length)
{
    // Eight bytes a step.
    for (; length >= 8; data += 8, length -= 8) {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i)
            word = (word << 8) | data[i];
        crc ^= word;
        crc = kTables[7][crc & 0xFF] ^ kTables[6][(crc >> 8) & 0xFF] ^ kTables[5][(crc >> 16) & 0xFF]
            ^ kTables[4][(crc >> 24) & 0xFF] ^ kTables[3][(crc >> 32) & 0xFF] ^ kTables[2][(crc >> 40) & 0xFF]
            ^ kTables[1][(crc >> 48) & 0xFF] ^ kTables[0][crc >> 56];
    }
    for (; length > 0; ++data, --length)
        crc = kTables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return crc;
}
