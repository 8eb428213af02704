#include "Crc32.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u; // reflected 0x04C11DB7

// Slicing by 16: kTables[k][b] is the CRC of byte b followed by k zero bytes,
// so sixteen input bytes fold into the register with sixteen independent
// lookups. The loop is bound by the chain register -> lookups -> register;
// taking 16 bytes per link instead of 8 about doubles the speed for 12 KiB
// more tables (all in the first-level cache while a block is checked).
constexpr size_t kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
        tables[0][b] = crc;
    }
    for (size_t k = 1; k < kSlices; ++k)
        for (size_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFFu];
    return tables;
}

constexpr Tables kTables = MakeTables();

// Little-endian whatever the host; compilers turn this into one load on x86.
uint32_t Load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The four bytes of `word` looked up in the tables for `zeros` + 3 .. `zeros` zero bytes behind.
// Inlined by force: the lanes only overlap when their steps sit in one loop body.
[[gnu::always_inline]] inline uint32_t Fold(uint32_t word, size_t zeros)
{
    return kTables[zeros + 3][word & 0xFF] ^ kTables[zeros + 2][(word >> 8) & 0xFF] ^
           kTables[zeros + 1][(word >> 16) & 0xFF] ^ kTables[zeros][word >> 24];
}

[[gnu::always_inline]] inline uint32_t Step16(uint32_t crc, const uint8_t* data)
{
    return Fold(crc ^ Load32(data), 12) ^ Fold(Load32(data + 4), 8) ^ Fold(Load32(data + 8), 4) ^
           Fold(Load32(data + 12), 0);
}

// Registers are polynomials over GF(2) in reflected order: bit 31 is x^0.
// Returns a * b mod P.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t term = 1u << 31; term != 0; term >>= 1) {
        if (a & term)
            product ^= b;
        b = (b >> 1) ^ (kPolynomial & (0u - (b & 1u))); // b * x
    }
    return product;
}

// x^(8 count) mod P: the factor that `count` zero bytes apply to a register.
constexpr uint32_t ZerosFactor(size_t count)
{
    uint32_t factor = 1u << 31; // x^0
    uint32_t power = 1u << 23;  // x^8
    for (; count != 0; count >>= 1) {
        if (count & 1)
            factor = MultiplyModP(factor, power);
        power = MultiplyModP(power, power);
    }
    return factor;
}

// Long buffers run as three lanes of kLane bytes each, one register per lane,
// so that the three chains overlap in the processor. The lanes join by
// linearity: crc(A B) = crc(A) moved over |B| zero bytes, xor crc0(B) (from
// a zero register). Moving over kLane zero bytes is a multiplication by a
// constant, linear in the register, so it is four lookups in kLaneShift.
constexpr size_t kLane = 1024;
static_assert(kLane % kSlices == 0);
using ShiftTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr ShiftTables MakeShiftTables()
{
    constexpr uint32_t factor = ZerosFactor(kLane);
    ShiftTables tables{};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            tables[k][b] = MultiplyModP(b << (8 * k), factor);
    return tables;
}

constexpr ShiftTables kLaneShift = MakeShiftTables();

uint32_t ShiftOverLane(uint32_t crc)
{
    return kLaneShift[0][crc & 0xFF] ^ kLaneShift[1][(crc >> 8) & 0xFF] ^ kLaneShift[2][(crc >> 16) & 0xFF] ^
           kLaneShift[3][crc >> 24];
}

} // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length)
{
    for (; length >= 3 * kLane; data += 3 * kLane, length -= 3 * kLane) {
        uint32_t crcB = 0;
        uint32_t crcC = 0;
        for (size_t i = 0; i < kLane; i += kSlices) {
            crc = Step16(crc, data + i);
            crcB = Step16(crcB, data + kLane + i);
            crcC = Step16(crcC, data + 2 * kLane + i);
        }
        crc = ShiftOverLane(ShiftOverLane(crc) ^ crcB) ^ crcC;
    }
    for (; length >= kSlices; data += kSlices, length -= kSlices)
        crc = Step16(crc, data);
    for (; length > 0; ++data, --length)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *data) & 0xFF];
    return crc;
}
