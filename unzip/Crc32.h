#pragma once
// CRC-32 of ZIP (ISO 3309 / ITU-T V.42, reflected). Works on the register:
// start with 0xFFFFFFFF and invert the final value.
#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);

// The table-driven way alone, which processors without carry-less
// multiplication take; Crc32Update gives the same results. For tests.
uint32_t Crc32UpdatePortable(uint32_t crc, const uint8_t* data, size_t length);
