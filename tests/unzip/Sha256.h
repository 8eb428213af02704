#pragma once
// SHA-256 (FIPS 180-4) for comparing extracted files with their expected hashes.
#include <string>

// Lower-case hexadecimal digest of data.
std::string Sha256Hex(const std::string& data);
