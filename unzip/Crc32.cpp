#include "Crc32.h"

#include <array>

// x86 processors since about 2010 multiply polynomials over GF(2) in one
// instruction (PCLMULQDQ); where the compiler can target it, long buffers
// take that path when the processor has it, checked at run time. The i686
// build keeps running on processors without it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define OZVIK_CRC32_CLMUL 1
#include <immintrin.h>
#endif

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
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

// The four bytes of `word` looked up in the tables for `zeros` + 3 .. `zeros` zero bytes behind.
// Inlined by force: the lanes only overlap when their steps sit in one loop body.
[[gnu::always_inline]] inline uint32_t Fold(uint32_t word, size_t zeros)
{
    return kTables[zeros + 3][word & 0xFF] ^ kTables[zeros + 2][(word >> 8) & 0xFF]
        ^ kTables[zeros + 1][(word >> 16) & 0xFF] ^ kTables[zeros][word >> 24];
}

[[gnu::always_inline]] inline uint32_t Step16(uint32_t crc, const uint8_t* data)
{
    return Fold(crc ^ Load32(data), 12) ^ Fold(Load32(data + 4), 8) ^ Fold(Load32(data + 8), 4)
        ^ Fold(Load32(data + 12), 0);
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

// x^e mod P, by squaring. x^(8 n) mod P is the factor that n zero bytes apply
// to a register.
constexpr uint32_t PowerModP(size_t exponent)
{
    uint32_t result = 1u << 31; // x^0
    uint32_t power = 1u << 30; // x^1
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = MultiplyModP(result, power);
        power = MultiplyModP(power, power);
    }
    return result;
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
    constexpr uint32_t factor = PowerModP(8 * kLane);
    ShiftTables tables{};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            tables[k][b] = MultiplyModP(b << (8 * k), factor);
    return tables;
}

constexpr ShiftTables kLaneShift = MakeShiftTables();

uint32_t ShiftOverLane(uint32_t crc)
{
    return kLaneShift[0][crc & 0xFF] ^ kLaneShift[1][(crc >> 8) & 0xFF] ^ kLaneShift[2][(crc >> 16) & 0xFF]
        ^ kLaneShift[3][crc >> 24];
}

uint32_t UpdateTables(uint32_t crc, const uint8_t* data, size_t length)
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

#ifdef OZVIK_CRC32_CLMUL
// Folding with carry-less multiplication. A 128-bit register holds 16 bytes
// as loaded: bit i is the coefficient of x^(127 - i), the reflected order of
// the CRC. The product of two such 64-bit halves comes out as a * b * x in
// that order, hence the "- 1" in the exponents below. Folding a register V
// over D more bits of message: V x^D = H x^(64 + D) + L x^D, where H is the
// low (earlier) half and L the high half, each multiplied by a 32-bit
// constant x^e mod P, giving a register congruent to the message so far.
// At the end the CRC of the 16 bytes of the register, from a zero register,
// equals the CRC of all the bytes it stands for (same length, same
// polynomial mod P).
// x^e mod P as the upper half of a 64-bit operand, in the order above.
constexpr long long FoldConstant(size_t exponent)
{
    return static_cast<long long>(uint64_t{PowerModP(exponent)} << 32);
}

// The two constants that fold a 128-bit lane over `bits` more bits of
// message: `low` multiplies its low half, `high` its high half. Built at
// compile time; every register width puts the same pair in each lane.
struct FoldPair {
    long long low;
    long long high;
};

constexpr FoldPair FoldOver(size_t bits)
{
    return {FoldConstant(64 + bits - 1), FoldConstant(bits - 1)};
}

constexpr FoldPair kFold128 = FoldOver(128);
constexpr FoldPair kFold256 = FoldOver(256);
constexpr FoldPair kFold512 = FoldOver(512);
constexpr FoldPair kFold1024 = FoldOver(1024);
constexpr FoldPair kFold2048 = FoldOver(2048);

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i Lanes128(FoldPair pair)
{
    return _mm_set_epi64x(pair.high, pair.low);
}

constexpr size_t kClmulThreshold = 64;

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i FoldRegister(
    __m128i v, __m128i constants, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(v, constants, 0x00), _mm_clmulepi64_si128(v, constants, 0x11)), next);
}

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i LoadRegister(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC of what register x0 stands for, followed by `length` more bytes.
[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline uint32_t FinishClmul(
    __m128i x0, const uint8_t* data, size_t length)
{
    const __m128i by128 = Lanes128(kFold128);
    for (; length >= 16; data += 16, length -= 16)
        x0 = FoldRegister(x0, by128, LoadRegister(data));
    uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
    return UpdateTables(UpdateTables(0, folded, sizeof folded), data, length);
}

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline uint32_t UpdateClmulBody(
    uint32_t crc, const uint8_t* data, size_t length)
{
    // Four registers 64 bytes apart, each folded over 512 bits per round.
    __m128i x0 = _mm_xor_si128(LoadRegister(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = LoadRegister(data + 16);
    __m128i x2 = LoadRegister(data + 32);
    __m128i x3 = LoadRegister(data + 48);
    data += 64;
    length -= 64;
    const __m128i by512 = Lanes128(kFold512);
    for (; length >= 64; data += 64, length -= 64) {
        x0 = FoldRegister(x0, by512, LoadRegister(data));
        x1 = FoldRegister(x1, by512, LoadRegister(data + 16));
        x2 = FoldRegister(x2, by512, LoadRegister(data + 32));
        x3 = FoldRegister(x3, by512, LoadRegister(data + 48));
    }
    const __m128i by128 = Lanes128(kFold128);
    x0 = FoldRegister(FoldRegister(FoldRegister(x0, by128, x1), by128, x2), by128, x3);
    return FinishClmul(x0, data, length);
}

// The folding loop is compiled twice: processors with AVX take the copy in
// its three-operand encoding, which spares the register copies that the
// two-operand SSE forms need before each multiplication and takes the next
// 16 bytes straight from memory into the xor.
[[gnu::target("pclmul,sse2"), gnu::noinline]] uint32_t UpdateClmul(uint32_t crc, const uint8_t* data, size_t length)
{
    return UpdateClmulBody(crc, data, length);
}

[[gnu::target("pclmul,avx"), gnu::noinline]] uint32_t UpdateClmulAvx(uint32_t crc, const uint8_t* data, size_t length)
{
    return UpdateClmulBody(crc, data, length);
}

// Processors since about 2019 multiply four pairs of 64-bit polynomials in
// one instruction on 256-bit registers (VPCLMULQDQ): the same folding, with
// each 128-bit lane of four registers folded over 1024 bits per round.
#define OZVIK_CRC32_FOLD256_TARGET "pclmul,avx2,vpclmulqdq"
[[gnu::target(OZVIK_CRC32_FOLD256_TARGET), gnu::always_inline]] inline __m256i FoldRegister256(
    __m256i v, __m256i constants, __m256i next)
{
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(v, constants, 0x00), _mm256_clmulepi64_epi128(v, constants, 0x11)),
        next);
}

[[gnu::target(OZVIK_CRC32_FOLD256_TARGET), gnu::always_inline]] inline __m256i LoadRegister256(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target(OZVIK_CRC32_FOLD256_TARGET), gnu::always_inline]] inline __m256i Lanes256(FoldPair pair)
{
    return _mm256_set_epi64x(pair.high, pair.low, pair.high, pair.low);
}

constexpr size_t kFold256Threshold = 256;

// The CRC of what register x0 stands for, followed by `length` more bytes.
[[gnu::target(OZVIK_CRC32_FOLD256_TARGET), gnu::always_inline]] inline uint32_t FinishFold256(
    __m256i x0, const uint8_t* data, size_t length)
{
    for (; length >= 32; data += 32, length -= 32)
        x0 = FoldRegister256(x0, Lanes256(kFold256), LoadRegister256(data));
    // The low lane holds the earlier 16 bytes: folded over 128 bits onto the high lane.
    return FinishClmul(
        FoldRegister(_mm256_castsi256_si128(x0), Lanes128(kFold128), _mm256_extracti128_si256(x0, 1)), data, length);
}

[[gnu::target(OZVIK_CRC32_FOLD256_TARGET), gnu::noinline]] uint32_t UpdateFold256(
    uint32_t crc, const uint8_t* data, size_t length)
{
    __m256i x0
        = _mm256_xor_si256(LoadRegister256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i x1 = LoadRegister256(data + 32);
    __m256i x2 = LoadRegister256(data + 64);
    __m256i x3 = LoadRegister256(data + 96);
    data += 128;
    length -= 128;
    const __m256i by1024 = Lanes256(kFold1024);
    for (; length >= 128; data += 128, length -= 128) {
        x0 = FoldRegister256(x0, by1024, LoadRegister256(data));
        x1 = FoldRegister256(x1, by1024, LoadRegister256(data + 32));
        x2 = FoldRegister256(x2, by1024, LoadRegister256(data + 64));
        x3 = FoldRegister256(x3, by1024, LoadRegister256(data + 96));
    }
    const __m256i by256 = Lanes256(kFold256);
    x0 = FoldRegister256(FoldRegister256(FoldRegister256(x0, by256, x1), by256, x2), by256, x3);
    return FinishFold256(x0, data, length);
}

// Processors with AVX-512 do the same on 512-bit registers: four of them
// folded over 2048 bits per round, then folded down onto one 256-bit
// register.
#define OZVIK_CRC32_FOLD512_TARGET "pclmul,avx2,vpclmulqdq,avx512f,avx512vl"
[[gnu::target(OZVIK_CRC32_FOLD512_TARGET), gnu::always_inline]] inline __m512i FoldRegister512(
    __m512i v, __m512i constants, __m512i next)
{
    return _mm512_xor_si512(
        _mm512_xor_si512(_mm512_clmulepi64_epi128(v, constants, 0x00), _mm512_clmulepi64_epi128(v, constants, 0x11)),
        next);
}

[[gnu::target(OZVIK_CRC32_FOLD512_TARGET), gnu::always_inline]] inline __m512i LoadRegister512(const uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

// (Set rather than broadcast: GCC 12's broadcast and extract intrinsics
// build on an undefined register, which its own warnings reject.)
[[gnu::target(OZVIK_CRC32_FOLD512_TARGET), gnu::always_inline]] inline __m512i Lanes512(FoldPair pair)
{
    return _mm512_set_epi64(pair.high, pair.low, pair.high, pair.low, pair.high, pair.low, pair.high, pair.low);
}

constexpr size_t kFold512Threshold = 512;

[[gnu::target(OZVIK_CRC32_FOLD512_TARGET), gnu::noinline]] uint32_t UpdateFold512(
    uint32_t crc, const uint8_t* data, size_t length)
{
    __m512i x0
        = _mm512_xor_si512(LoadRegister512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i x1 = LoadRegister512(data + 64);
    __m512i x2 = LoadRegister512(data + 128);
    __m512i x3 = LoadRegister512(data + 192);
    data += 256;
    length -= 256;
    const __m512i by2048 = Lanes512(kFold2048);
    for (; length >= 256; data += 256, length -= 256) {
        x0 = FoldRegister512(x0, by2048, LoadRegister512(data));
        x1 = FoldRegister512(x1, by2048, LoadRegister512(data + 64));
        x2 = FoldRegister512(x2, by2048, LoadRegister512(data + 128));
        x3 = FoldRegister512(x3, by2048, LoadRegister512(data + 192));
    }
    const __m512i by512 = Lanes512(kFold512);
    x0 = FoldRegister512(FoldRegister512(FoldRegister512(x0, by512, x1), by512, x2), by512, x3);
    for (; length >= 64; data += 64, length -= 64)
        x0 = FoldRegister512(x0, by512, LoadRegister512(data));
    // The low half holds the earlier 32 bytes: folded over 256 bits onto the high half.
    return FinishFold256(FoldRegister256(_mm512_maskz_extracti64x4_epi64(0xFF, x0, 0), Lanes256(kFold256),
                             _mm512_maskz_extracti64x4_epi64(0xFF, x0, 1)),
        data, length);
}

#endif

} // namespace

bool Crc32WayAvailable(Crc32Way way)
{
#ifdef OZVIK_CRC32_CLMUL
    static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    static const bool avx = clmul && __builtin_cpu_supports("avx");
    static const bool fold256 = avx && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    static const bool fold512 = fold256 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    switch (way) {
    case Crc32Way::Tables:
        return true;
    case Crc32Way::Clmul:
        return clmul;
    case Crc32Way::ClmulAvx:
        return avx;
    case Crc32Way::Fold256:
        return fold256;
    case Crc32Way::Fold512:
        return fold512;
    }
    return false;
#else
    return way == Crc32Way::Tables;
#endif
}

uint32_t Crc32UpdateWay(Crc32Way way, uint32_t crc, const uint8_t* data, size_t length)
{
#ifdef OZVIK_CRC32_CLMUL
    // Each way needs a minimum length; shorter buffers take the one below it.
    if (way == Crc32Way::Fold512 && length >= kFold512Threshold)
        return UpdateFold512(crc, data, length);
    if ((way == Crc32Way::Fold256 || way == Crc32Way::Fold512) && length >= kFold256Threshold)
        return UpdateFold256(crc, data, length);
    if (way != Crc32Way::Tables && length >= kClmulThreshold)
        return way == Crc32Way::Clmul ? UpdateClmul(crc, data, length) : UpdateClmulAvx(crc, data, length);
#else
    (void)way;
#endif
    return UpdateTables(crc, data, length);
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length)
{
    static const Crc32Way fastest = Crc32WayAvailable(Crc32Way::Fold512) ? Crc32Way::Fold512
        : Crc32WayAvailable(Crc32Way::Fold256)                           ? Crc32Way::Fold256
        : Crc32WayAvailable(Crc32Way::ClmulAvx)                          ? Crc32Way::ClmulAvx
        : Crc32WayAvailable(Crc32Way::Clmul)                             ? Crc32Way::Clmul
                                                                         : Crc32Way::Tables;
    return Crc32UpdateWay(fastest, crc, data, length);
}
