// Differential libFuzzer target of the deflate decoder: our Inflate, run as an
// extraction runs it (input through a ZipInput into the 4096-byte buffer,
// output in 32 KiB pieces through the decode buffer, CRC-32 on every flush),
// against zlib's raw inflate as the reference. Both must fail, or both must produce the same
// bytes, and our CRC-32 must be zlib's crc32() of them.
//
// Input: byte 0 holds switches, bytes 1-2 parameters, the rest is the payload.
//   bit 0 of byte 0  clear: the payload is a raw deflate stream;
//                    set: the payload is data that zlib's deflate compresses
//                    first (byte 1: level 0-9 in the low nibble, strategy in
//                    the high one; byte 2: pieces of 64 * byte 2 bytes, each
//                    ended by a sync or a full flush), so that the decoder
//                    also sees long valid streams with every block kind;
//   bit 1            declare the output size (as a ZIP header does) rather
//                    than leave it unknown (as with a data descriptor);
//   bit 2            with bit 1, declare one byte less than the real size:
//                    then our decoder must report bad data;
//   bits 3-7         reads hand over at most 16 * (bits 3-7) bytes (0: the
//                    whole 4096), so that buffer ends fall everywhere.
//
// Where our decoder deliberately differs from zlib:
//   - A distance that reaches before the first output byte reads zeros (our
//     window starts with stale bytes, which Inflate must not show); zlib is
//     given a dictionary of 32 KiB zeros, so it reads the same.
//   - Our decoder accepts some code sets zlib refuses: up to 288
//     literal/length and 32 distance counts in a dynamic header (the extra
//     symbols are invalid when used), any incomplete distance code and a
//     code-length code of one 1-bit code. So when zlib refuses a dynamic
//     block's header ("too many length or distance symbols", "invalid
//     distances set", "invalid code lengths set") while our decoder decodes
//     the stream, that is no finding. Streams that zlib's deflate wrote never
//     take this exception.
// Any other mismatch aborts.
#include "DecoderState.h"
#include "FuzzSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzz::Bytes;

// Output beyond this is not compared (a 64 KiB stream can expand 1000-fold).
constexpr size_t kOutputCap = size_t{4} << 20;

struct Outcome {
    bool ok = false;
    Bytes bytes;
    uint32_t crc = 0; // ours only
    const char* message = nullptr; // zlib's, on failure
    bool outputCapped = false; // zlib's output passed kOutputCap
};

Outcome Reference(const Bytes& stream)
{
    static const Bytes zeros(WindowSize);
    static Bytes buffer(kOutputCap + 1);
    Outcome outcome;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK || inflateSetDictionary(&z, zeros.data(), WindowSize) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&z, Z_FINISH);
    outcome.ok = result == Z_STREAM_END;
    outcome.outputCapped = z.total_out > kOutputCap;
    outcome.message = z.msg;
    outcome.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(z.total_out));
    inflateEnd(&z);
    return outcome;
}

Outcome Ours(const Bytes& stream, int32_t chunk, int64_t outputSize)
{
    fuzz::OurRun run = fuzz::RunOurDecoder(Inflate, stream, chunk, outputSize);
    Outcome outcome;
    outcome.ok = run.code == ZipOk;
    outcome.crc = run.crc;
    outcome.bytes = std::move(run.bytes);
    return outcome;
}

Bytes Compress(const uint8_t* data, size_t size, uint8_t parameters, uint8_t pieces)
{
    static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    z_stream z{};
    if (deflateInit2(&z, parameters % 16 % 10, Z_DEFLATED, -15, 8, kStrategies[parameters / 16 % 5]) != Z_OK)
        std::abort();
    Bytes out(deflateBound(&z, static_cast<uLong>(size)) + 64 * (size / 64 + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const size_t piece = pieces == 0 ? size : size_t{64} * pieces;
    size_t offset = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t count = std::min(piece, size - offset);
        z.next_in = const_cast<Bytef*>(data + offset);
        z.avail_in = static_cast<uInt>(count);
        offset += count;
        flush = offset == size ? Z_FINISH : (offset / piece % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
        if (deflate(&z, flush) == Z_STREAM_ERROR)
            std::abort();
    } while (flush != Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool RefusedHeaderWeAccept(const char* message)
{
    static constexpr const char* kAccepted[]
        = {"too many length or distance symbols", "invalid distances set", "invalid code lengths set"};
    return message && std::any_of(std::begin(kAccepted), std::end(kAccepted), [message](const char* text) {
        return std::strcmp(message, text) == 0;
    });
}

[[noreturn]] void Finding(const char* what, const Outcome& ours, const Outcome& reference)
{
    std::fprintf(stderr, "%s: ours %s with %zu bytes, zlib %s with %zu bytes (%s)\n", what,
        ours.ok ? "succeeded" : "failed", ours.bytes.size(), reference.ok ? "succeeded" : "failed",
        reference.bytes.size(), reference.message ? reference.message : "");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t switches = data[0];
    const bool compressed = switches & 1;
    const Bytes stream = compressed ? Compress(data + 3, size - 3, data[1], data[2]) : Bytes(data + 3, data + size);
    const Outcome reference = Reference(stream);
    if (reference.outputCapped)
        return 0;
    if (compressed
        && (!reference.ok || !std::equal(reference.bytes.begin(), reference.bytes.end(), data + 3, data + size)))
        std::abort(); // zlib did not round-trip: the harness is wrong

    const int32_t chunk = switches >> 3 == 0 ? InputBufferSize : 16 * (switches >> 3);
    const bool declareSize = reference.ok && (switches & 2);
    const bool declareShort = declareSize && (switches & 4) && !reference.bytes.empty();
    const int64_t outputSize
        = !declareSize ? kSizeUnknown : static_cast<int64_t>(reference.bytes.size()) - (declareShort ? 1 : 0);
    const Outcome ours = Ours(stream, chunk, outputSize);

    if (declareShort) {
        if (ours.ok)
            Finding("more output than the declared size went unnoticed", ours, reference);
        return 0;
    }
    if (!reference.ok) {
        if (ours.ok && !(RefusedHeaderWeAccept(reference.message) && !compressed))
            Finding("stream zlib refuses was accepted", ours, reference);
        return 0;
    }
    if (!ours.ok)
        Finding("stream zlib decodes was refused", ours, reference);
    if (ours.bytes != reference.bytes)
        Finding("decoded bytes differ", ours, reference);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, ours.bytes.data(), static_cast<uInt>(ours.bytes.size())));
    if (ours.crc != crc)
        Finding("CRC-32 differs", ours, reference);
    return 0;
}
