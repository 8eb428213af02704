// Differential libFuzzer target of the bzip2 decoder: our Bunzip2, run as an
// extraction runs it (input through a ZipInput into the 4096-byte buffer,
// output in 32 KiB pieces, CRC-32 on every flush), against libbz2's
// BZ2_bzDecompress as the reference. Both must fail, or both must produce
// the same bytes, and our CRC-32 must be zlib's crc32() of them. Where both
// fail, what both wrote before must agree.
//
// Input: byte 0 holds switches, byte 1 a parameter, byte 2 is unused, the rest is the payload.
//   bit 0 of byte 0  clear: the payload is a bzip2 stream (or several);
//                    set: the payload is data that libbz2 compresses first
//                    (blocks of 100000 * (1 + byte 1 % 9) bytes), so that the
//                    decoder also sees long valid streams;
//   bit 1            declare the output size (as a ZIP header does) rather
//                    than leave it unknown (as with a data descriptor);
//   bit 2            with bit 1, declare one byte less than the real size:
//                    then our decoder must report bad data;
//   bits 3-7         reads hand over at most 16 * (bits 3-7) bytes (0: the
//                    whole 4096), so that buffer ends fall everywhere.
//
// Like our decoder, the reference decodes a stream that follows a stream
// ("BZh1".."BZh9" right after it) and ignores other bytes after one.
// Any mismatch aborts.
#include "DecoderState.h"
#include "FuzzSupport.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzz::Bytes;

// Streams that decode to more than this are not compared (a few bytes of
// runs stand for megabytes).
constexpr size_t kOutputCap = size_t{8} << 20;

struct Outcome {
    bool ok = false;
    Bytes bytes;
    uint32_t crc = 0; // ours only
    int code = 0; // libbz2's, on failure
    bool outputCapped = false; // libbz2's output passed kOutputCap
};

bool StartsStream(const Bytes& data, size_t at)
{
    return data.size() - at >= 4 && std::memcmp(data.data() + at, "BZh", 3) == 0 && data[at + 3] >= '1'
        && data[at + 3] <= '9';
}

Outcome Reference(const Bytes& stream)
{
    static Bytes buffer(kOutputCap + 1);
    Outcome outcome;
    size_t at = 0;
    size_t produced = 0;
    do {
        bz_stream z{};
        if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
            std::abort();
        z.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data() + at));
        z.avail_in = static_cast<unsigned>(stream.size() - at);
        z.next_out = reinterpret_cast<char*>(buffer.data() + produced);
        z.avail_out = static_cast<unsigned>(buffer.size() - produced);
        int result = BZ_OK;
        while (result == BZ_OK && z.avail_out > 0) {
            const unsigned before = z.avail_in + z.avail_out;
            result = BZ2_bzDecompress(&z);
            if (result == BZ_OK && z.avail_in + z.avail_out == before)
                break; // the input ended inside the stream
        }
        produced = buffer.size() - z.avail_out;
        at = stream.size() - z.avail_in;
        BZ2_bzDecompressEnd(&z);
        outcome.code = result;
        outcome.outputCapped = produced > kOutputCap;
        if (result != BZ_STREAM_END || outcome.outputCapped) {
            outcome.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
            return outcome;
        }
    } while (StartsStream(stream, at));
    outcome.ok = true;
    outcome.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
    return outcome;
}

Outcome Ours(const Bytes& stream, int32_t chunk, int64_t outputSize)
{
    fuzz::OurRun run = fuzz::RunOurDecoder(Bunzip2, stream, chunk, outputSize);
    Outcome outcome;
    outcome.ok = run.code == ZipOk;
    outcome.crc = run.crc;
    outcome.bytes = std::move(run.bytes);
    return outcome;
}

Bytes Compress(const uint8_t* data, size_t size, uint8_t parameter)
{
    Bytes out(size + size / 100 + 600);
    auto length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
            reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<unsigned>(size), 1 + parameter % 9, 0, 0)
        != BZ_OK)
        std::abort();
    out.resize(length);
    return out;
}

[[noreturn]] void Finding(const char* what, const Outcome& ours, const Outcome& reference)
{
    std::fprintf(stderr, "%s: ours %s with %zu bytes, libbz2 %s with %zu bytes (code %d)\n", what,
        ours.ok ? "succeeded" : "failed", ours.bytes.size(), reference.ok ? "succeeded" : "failed",
        reference.bytes.size(), reference.code);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t switches = data[0];
    const bool compressed = switches & 1;
    const Bytes stream = compressed ? Compress(data + 3, size - 3, data[1]) : Bytes(data + 3, data + size);
    const Outcome reference = Reference(stream);
    if (reference.outputCapped)
        return 0;
    if (compressed
        && (!reference.ok || !std::equal(reference.bytes.begin(), reference.bytes.end(), data + 3, data + size)))
        std::abort(); // libbz2 did not round-trip: the harness is wrong

    const int32_t chunk = switches >> 3 == 0 ? InputBufferSize : 16 * (switches >> 3);
    const bool declareSize = reference.ok && (switches & 2);
    const bool declareShort = declareSize && (switches & 4) && !reference.bytes.empty();
    // A stream the reference refuses is cut off at the cap in ours too, as a size would stop it.
    const int64_t outputSize = !reference.ok ? static_cast<int64_t>(kOutputCap)
        : !declareSize                       ? kSizeUnknown
                                             : static_cast<int64_t>(reference.bytes.size()) - (declareShort ? 1 : 0);
    const Outcome ours = Ours(stream, chunk, outputSize);

    if (declareShort) {
        if (ours.ok)
            Finding("more output than the declared size went unnoticed", ours, reference);
        return 0;
    }
    if (!reference.ok) {
        if (ours.ok)
            Finding("stream libbz2 refuses was accepted", ours, reference);
        // Both write a block's bytes before they find its CRC wrong, so
        // also a damaged stream is compared as far as both went.
        const size_t common = std::min(ours.bytes.size(), reference.bytes.size());
        if (!std::equal(ours.bytes.begin(), ours.bytes.begin() + static_cast<std::ptrdiff_t>(common),
                reference.bytes.begin()))
            Finding("bytes decoded before a failure differ", ours, reference);
        return 0;
    }
    if (!ours.ok)
        Finding("stream libbz2 decodes was refused", ours, reference);
    if (ours.bytes != reference.bytes)
        Finding("decoded bytes differ", ours, reference);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, ours.bytes.data(), static_cast<uInt>(ours.bytes.size())));
    if (ours.crc != crc)
        Finding("CRC-32 differs", ours, reference);
    return 0;
}
