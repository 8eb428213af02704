#pragma once
// SHA-256 (FIPS 180-4): the check of xz blocks that ask for it.
#include <cstddef>
#include <cstdint>

class Sha256 {
public:
    void Update(const uint8_t* data, size_t length);
    // The digest of everything updated with; the object is spent after it.
    void Finish(uint8_t (&digest)[32]);

private:
    void Compress(const uint8_t* block);

    uint32_t m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
        0x5be0cd19};
    uint8_t m_block[64] = {};
    size_t m_blockUsed = 0;
    uint64_t m_length = 0; // bytes
};
