// Differential libFuzzer target of the Zstandard decoder: our Unzstd, run as
// an extraction runs it (input through a ZipInput into the 4096-byte buffer,
// output in 32 KiB pieces, CRC-32 on every flush), against libzstd's
// streaming decoder (ZSTD_decompressStream) as the reference. Both must
// fail, or both must produce the same bytes, and our CRC-32 must be zlib's
// crc32() of them.
//
// Input: byte 0 holds switches, bytes 1-2 parameters, the rest is the payload.
//   bit 0 of byte 0  clear: the payload is a Zstandard stream;
//                    set: the payload is data that libzstd compresses first
//                    (byte 1: level -5..19; byte 2: bit 0 checksum, bit 1
//                    content size, bit 2 two frames, bits 3-5 a window of
//                    2^(10 + 2 * bits 3-5) unless 0, bits 6-7 blocks cut
//                    every 64 << (2 * bits 6-7) bytes unless 0), so that the
//                    decoder also sees long valid streams of every kind;
//   bit 1            declare the output size (as a ZIP header does) rather
//                    than leave it unknown (as with a data descriptor);
//   bit 2            with bit 1, declare one byte less than the real size:
//                    then our decoder must fail;
//   bits 3-7         reads hand over at most 16 * (bits 3-7) bytes (0: the
//                    whole 4096), so that buffer ends fall everywhere.
//
// Streams whose first frame asks for a window over 16 MiB are left out, so
// that neither side allocates much for a few bytes; a frame with a
// dictionary ID fails on both sides (we have no dictionary, nor is one given
// to libzstd).
//
// Where our decoder deliberately differs from libzstd: libzstd accepts some
// four-stream Huffman literals whose streams do not end where their sizes say
// (a stream that reads on past its first byte, found by this target); ours
// refuses them as bad data. So when a stream that libzstd decodes has a frame
// without checksum (which would catch the damage) and ours refuses it as bad
// data, that is no finding. Streams libzstd made never take this exception.
// Any other mismatch aborts.
#include "DecoderState.h"
#include "FuzzSupport.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz::Bytes;

// Output beyond this is not compared.
constexpr size_t kOutputCap = size_t{4} << 20;
constexpr unsigned long long kWindowCap = 16ull << 20;

struct Outcome {
    bool ok = false;
    Bytes bytes;
    uint32_t crc = 0; // ours only
    int32_t code = 0; // ours only
    const char* message = ""; // libzstd's, on failure
    bool outputCapped = false;
};

Outcome Reference(const Bytes& stream)
{
    static ZSTD_DCtx* const context = ZSTD_createDCtx();
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
    Outcome outcome;
    ZSTD_inBuffer in{stream.data(), stream.size(), 0};
    static uint8_t piece[1 << 17];
    size_t result = 1;
    while (in.pos < in.size || result != 0) {
        ZSTD_outBuffer out{piece, sizeof piece, 0};
        const size_t before = in.pos;
        result = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(result)) {
            outcome.message = ZSTD_getErrorName(result);
            return outcome;
        }
        outcome.bytes.insert(outcome.bytes.end(), piece, piece + out.pos);
        if (outcome.bytes.size() > kOutputCap) {
            outcome.outputCapped = true;
            return outcome;
        }
        if (in.pos == before && out.pos < out.size) {
            outcome.message = "input ends inside a frame";
            return outcome;
        }
    }
    outcome.ok = !stream.empty();
    return outcome;
}

Outcome Ours(const Bytes& stream, int32_t chunk, int64_t outputSize)
{
    fuzz::OurRun run = fuzz::RunOurDecoder(Unzstd, stream, chunk, outputSize);
    Outcome outcome;
    outcome.code = run.code;
    outcome.ok = run.code == ZipOk;
    outcome.crc = run.crc;
    outcome.bytes = std::move(run.bytes);
    return outcome;
}

Bytes CompressFrame(const uint8_t* data, size_t size, uint8_t level, uint8_t parameters)
{
    ZSTD_CCtx* const context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, static_cast<int>(level % 25) - 5);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, parameters & 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, (parameters >> 1) & 1);
    if ((parameters >> 3) & 7)
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 10 + 2 * ((parameters >> 3) & 7));
    const size_t cut = (parameters >> 6) == 0 ? size : size_t{64} << (2 * (parameters >> 6));
    Bytes out(ZSTD_compressBound(size) + 64 * (size / 64 + 1) + 64);
    ZSTD_outBuffer outBuffer{out.data(), out.size(), 0};
    // A known size is given up front; with blocks cut by flushes it holds too.
    if ((parameters >> 1) & 1)
        ZSTD_CCtx_setPledgedSrcSize(context, size);
    size_t offset = 0;
    size_t remaining = 0;
    do {
        const size_t count = std::min(cut, size - offset);
        ZSTD_inBuffer in{data + offset, count, 0};
        offset += count;
        const ZSTD_EndDirective directive = offset == size ? ZSTD_e_end : ZSTD_e_flush;
        do {
            remaining = ZSTD_compressStream2(context, &outBuffer, &in, directive);
            if (ZSTD_isError(remaining))
                std::abort();
        } while (remaining != 0 || in.pos < in.size);
    } while (offset < size);
    out.resize(outBuffer.pos);
    ZSTD_freeCCtx(context);
    return out;
}

Bytes Compress(const uint8_t* data, size_t size, uint8_t level, uint8_t parameters)
{
    if (!(parameters & 4))
        return CompressFrame(data, size, level, parameters);
    Bytes first = CompressFrame(data, size / 2, level, parameters);
    const Bytes second = CompressFrame(data + size / 2, size - size / 2, level, parameters ^ 1);
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Whether some frame of a stream that libzstd decodes carries no checksum.
bool HasFrameWithoutChecksum(const Bytes& stream)
{
    for (size_t pos = 0; pos < stream.size();) {
        ZSTD_frameHeader header;
        const size_t length = ZSTD_findFrameCompressedSize(stream.data() + pos, stream.size() - pos);
        if (ZSTD_isError(length) || ZSTD_getFrameHeader(&header, stream.data() + pos, stream.size() - pos) != 0)
            return true;
        if (header.frameType == ZSTD_frame && !header.checksumFlag)
            return true;
        pos += length;
    }
    return false;
}

bool AsksForALargeWindow(const Bytes& stream)
{
    ZSTD_frameHeader header;
    return ZSTD_getFrameHeader(&header, stream.data(), stream.size()) == 0 && header.frameType == ZSTD_frame
        && header.windowSize > kWindowCap;
}

[[noreturn]] void Finding(const char* what, const Outcome& ours, const Outcome& reference)
{
    std::fprintf(stderr, "%s: ours %s (%d) with %zu bytes, libzstd %s with %zu bytes (%s)\n", what,
        ours.ok ? "succeeded" : "failed", ours.code, ours.bytes.size(), reference.ok ? "succeeded" : "failed",
        reference.bytes.size(), reference.message);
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
    if (AsksForALargeWindow(stream))
        return 0;
    const Outcome reference = Reference(stream);
    if (reference.outputCapped)
        return 0;
    if (compressed
        && (!reference.ok || !std::equal(reference.bytes.begin(), reference.bytes.end(), data + 3, data + size)))
        std::abort(); // libzstd did not round-trip: the harness is wrong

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
        if (ours.ok)
            Finding("stream libzstd refuses was accepted", ours, reference);
        return 0;
    }
    if (!ours.ok && !(ours.code == ZipBadData && !compressed && HasFrameWithoutChecksum(stream)))
        Finding("stream libzstd decodes was refused", ours, reference);
    if (!ours.ok)
        return 0;
    if (ours.bytes != reference.bytes)
        Finding("decoded bytes differ", ours, reference);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, ours.bytes.data(), static_cast<uInt>(ours.bytes.size())));
    if (ours.crc != crc)
        Finding("CRC-32 differs", ours, reference);
    return 0;
}
