#pragma once
// CRC-32 of ZIP (ISO 3309 / ITU-T V.42, reflected). Works on the register:
// start with 0xFFFFFFFF and invert the final value.
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);

// The ways Crc32Update may take, slowest first: tables for any processor,
// then carry-less multiplication on 128-bit registers (SSE and AVX
// encodings), on 256-bit and on 512-bit registers. Crc32Update takes the
// fastest this processor has; each gives the same results. For tests.
enum class Crc32Way { Tables, Clmul, ClmulAvx, Fold256, Fold512 };
bool Crc32WayAvailable(Crc32Way way);
uint32_t Crc32UpdateWay(Crc32Way way, uint32_t crc, const uint8_t* data, size_t length);
