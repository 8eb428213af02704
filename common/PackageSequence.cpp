/*
 * Converts sequence numbers between text and 64-bit values, refusing any text that is not in plain
 * canonical form.
 */
#include "PackageSequence.h"

std::optional<uint64_t> ParseDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently:
        // 18446744073709551615 passes, while a last digit of 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t StoredSequence(const std::string& text)
{
    return ParseDecimal(text).value_or(0);
}

std::string SequenceArgument(uint64_t sequence)
{
    return std::string(kSequenceSwitch) + std::to_string(sequence);
}
