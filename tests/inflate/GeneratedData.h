#pragma once
// Data of several kinds for the differential tests of the deflate decoder:
// random bytes, text of few words, runs, far and long repeats of earlier
// data (up to maxDistance back), and records like those of binaries.
#include "InflateTestSupport.h"

#include <algorithm>
#include <random>
#include <string>

namespace inflate_test {

enum class Kind { Random, Text, Runs, LongMatches, Records };

inline const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Random:
        return "random";
    case Kind::Text:
        return "text";
    case Kind::Runs:
        return "runs";
    case Kind::LongMatches:
        return "long matches";
    case Kind::Records:
        return "records";
    }
    return "";
}

inline Bytes Generate(Kind kind, size_t size, uint32_t seed, size_t maxDistance = 32768)
{
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 300);
    static const char* const kWords[] = {
        "the", "of", "deflate", "window", "block", "code", "and", "table", "bit", "length", "zip", "entry", "\n", ", "};
    while (out.size() < size) {
        switch (kind) {
        case Kind::Random:
            out.push_back(static_cast<uint8_t>(rng()));
            break;
        case Kind::Text: {
            const std::string word = kWords[rng() % 14];
            out.insert(out.end(), word.begin(), word.end());
            out.push_back(rng() % 9 == 0 ? '.' : ' ');
            break;
        }
        case Kind::Runs:
            out.insert(out.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
            break;
        case Kind::LongMatches: {
            // Far, long repeats of earlier data with a few changes.
            if (out.size() < 1000) {
                out.push_back(static_cast<uint8_t>(rng()));
                break;
            }
            const size_t distance = 1 + rng() % std::min(out.size(), maxDistance);
            const size_t length = 3 + rng() % 600;
            for (size_t i = 0; i < length; ++i)
                out.push_back(out[out.size() - distance]);
            out.push_back(static_cast<uint8_t>(rng()));
            break;
        }
        case Kind::Records: {
            const uint32_t n = static_cast<uint32_t>(out.size() / 16);
            const uint8_t record[16] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0, 0x7F, 'E', 'L',
                'F', static_cast<uint8_t>(rng() % 3), 0, 0, 0, 0x48, 0x89, 0xE5, 0xC3};
            out.insert(out.end(), record, record + 16);
            break;
        }
        }
    }
    out.resize(size);
    return out;
}

} // namespace inflate_test
