#pragma once
// CRC-64 of xz (ECMA-182 polynomial, reflected). Works on the register:
// start with all ones and invert the final value.
#include <cstddef>
#include <cstdint>

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length);
