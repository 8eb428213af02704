#pragma once
// CRC-64 of xz (ECMA-182 polynomial, reflected). Works on the register:
// start with all ones and invert the final value.
#include <cstddef>
#include <cstdint>

uint64_t Crc64Update(uint64_t crc, const uint8_t* data, size_t length);

// The ways Crc64Update may take: tables for any processor, or carry-less
// multiplication where the processor has it (Crc64Update takes it then);
// each gives the same results. For tests.
enum class Crc64Way { Tables, Clmul };
bool Crc64WayAvailable(Crc64Way way);
uint64_t Crc64UpdateWay(Crc64Way way, uint64_t crc, const uint8_t* data, size_t length);
