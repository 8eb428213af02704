#include "Crc64.h"

#include <array>

// As for CRC-32 (Crc32.cpp), long buffers fold with carry-less
// multiplication (PCLMULQDQ) where the processor has it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define OZVIK_CRC64_CLMUL 1
#include <immintrin.h>
#endif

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

size_t ByteOf(uint64_t value, int index)
{
    return static_cast<size_t>((value >> (8 * index)) & 0xFF);
}

uint64_t UpdateTables(uint64_t crc, const uint8_t* data, size_t length)
{
    for (; length >= 8; data += 8, length -= 8) {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i)
            word = (word << 8) | data[i];
        crc ^= word;
        crc = kTables[7][ByteOf(crc, 0)] ^ kTables[6][ByteOf(crc, 1)] ^ kTables[5][ByteOf(crc, 2)]
            ^ kTables[4][ByteOf(crc, 3)] ^ kTables[3][ByteOf(crc, 4)] ^ kTables[2][ByteOf(crc, 5)]
            ^ kTables[1][ByteOf(crc, 6)] ^ kTables[0][ByteOf(crc, 7)];
    }
    for (; length > 0; ++data, --length)
        crc = kTables[0][ByteOf(crc ^ *data, 0)] ^ (crc >> 8);
    return crc;
}

#ifdef OZVIK_CRC64_CLMUL
// Registers are polynomials over GF(2) in reflected order: bit 63 is x^0.
constexpr uint64_t MultiplyModP(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    for (uint64_t term = uint64_t{1} << 63; term != 0; term >>= 1) {
        if (a & term)
            product ^= b;
        b = (b >> 1) ^ (kPolynomial & (0 - (b & 1))); // b * x
    }
    return product;
}

constexpr uint64_t PowerModP(size_t exponent)
{
    uint64_t result = uint64_t{1} << 63; // x^0
    uint64_t power = uint64_t{1} << 62; // x^1
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = MultiplyModP(result, power);
        power = MultiplyModP(power, power);
    }
    return result;
}

// Folding a 128-bit register (bit i the coefficient of x^(127 - i)) over
// `bits` more bits of message, as Crc32.cpp describes: its low (earlier)
// half times x^(64 + bits - 1), its high half times x^(bits - 1), mod P; the
// product of two halves comes out multiplied by x, hence the "- 1".
[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i FoldConstants(size_t bits)
{
    return _mm_set_epi64x(static_cast<long long>(PowerModP(bits - 1)), static_cast<long long>(PowerModP(64 + bits - 1)));
}

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i Fold(__m128i v, __m128i constants, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(v, constants, 0x00), _mm_clmulepi64_si128(v, constants, 0x11)), next);
}

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i Load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

constexpr size_t kClmulThreshold = 64;

// Four registers 64 bytes apart, folded over 512 bits a round, then into
// one; the CRC of its 16 bytes from a zero register is that of all the
// bytes it stands for.
[[gnu::target("pclmul,sse2"), gnu::noinline]] uint64_t UpdateClmul(uint64_t crc, const uint8_t* data, size_t length)
{
    static const __m128i by512 = FoldConstants(512);
    static const __m128i by128 = FoldConstants(128);
    __m128i x0 = _mm_xor_si128(Load(data), _mm_set_epi64x(0, static_cast<long long>(crc)));
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += 64;
    length -= 64;
    for (; length >= 64; data += 64, length -= 64) {
        x0 = Fold(x0, by512, Load(data));
        x1 = Fold(x1, by512, Load(data + 16));
        x2 = Fold(x2, by512, Load(data + 32));
        x3 = Fold(x3, by512, Load(data + 48));
    }
    x0 = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
    for (; length >= 16; data += 16, length -= 16)
        x0 = Fold(x0, by128, Load(data));
    uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
    return UpdateTables(UpdateTables(0, folded, sizeof folded), data, length);
}
#endif

} // namespace

bool Crc64WayAvailable(Crc64Way way)
{
#ifdef OZVIK_CRC64_CLMUL
    static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return way == Crc64Way::Tables || clmul;
#else
    return way == Crc64Way::Tables;
#endif
}

uint64_t Crc64UpdateWay(Crc64Way way, uint64_t crc, const uint8_t* data, size_t length)
{
#ifdef OZVIK_CRC64_CLMUL
    if (way == Crc64Way::Clmul && length >= kClmulThreshold)
        return UpdateClmul(crc, data, length);
#else
    (void)way;
#endif
    return UpdateTables(crc, data, length);
}

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length)
{
    static const Crc64Way fastest = Crc64WayAvailable(Crc64Way::Clmul) ? Crc64Way::Clmul : Crc64Way::Tables;
    return Crc64UpdateWay(fastest, crc, data, length);
}
