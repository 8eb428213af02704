// Differential libFuzzer target of the LZMA (method 14) and xz (method 95)
// decoders: ours, run as an extraction runs them (input through a ZipInput
// into the 4096-byte buffer, output in pieces of at most 32 KiB, CRC-32 on
// every flush), against liblzma as the reference. Both must fail, or both
// must produce the same bytes, and our CRC-32 must be that of those bytes.
//
// Input: byte 0 holds switches, bytes 1-2 parameters, the rest is the payload.
//   bit 0 of byte 0  clear: LZMA; set: xz;
//   bit 1            clear: the payload is the stream (LZMA: the 5 property
//                    bytes, then the raw stream, which ends with its end
//                    marker); set: the payload is data that liblzma
//                    compresses first (byte 1: preset 0-9 in the low nibble,
//                    bit 4 extreme; byte 2, xz: the check in bits 0-1, none,
//                    CRC-32, CRC-64 or SHA-256, and blocks of 256 * bits 2-7
//                    bytes, 0 for one block), so that the decoders also see
//                    long valid streams;
//   bit 2            declare the output size (as a ZIP header does) rather
//                    than leave it unknown (as with a data descriptor);
//   bits 3-7         reads hand over at most 16 * (bits 3-7) bytes (0: the
//                    whole 4096), so that buffer ends fall everywhere.
//
// Where ours deliberately differs from liblzma:
//   - a filter other than LZMA2 and delta, and a check other than none,
//     CRC-32, CRC-64 and SHA-256, fail the entry as not supported (liblzma
//     is told to refuse such checks too);
//   - a dictionary above 256 MiB fails the entry (ZipMemoryLimit).
// Any other mismatch aborts.
#include "DecoderState.h"
#include "FuzzSupport.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzz::Bytes;

constexpr size_t kOutputCap = size_t{4} << 20;
constexpr uint16_t kFlagEndMarker = 0x0002;

struct Outcome {
    int32_t code = ZipOk; // ours
    bool ok = false;
    Bytes bytes;
    uint32_t crc = 0; // ours only
    bool outputCapped = false; // liblzma's output passed kOutputCap
};

// liblzma on the whole stream: xz streams concatenated with their padding,
// or a raw LZMA stream with the properties in front.
Outcome Reference(const Bytes& stream, bool xz)
{
    static Bytes buffer(kOutputCap + 1);
    Outcome outcome;
    lzma_stream z = LZMA_STREAM_INIT;
    lzma_options_lzma* options = nullptr;
    size_t start = 0;
    if (xz) {
        if (lzma_stream_decoder(&z, UINT64_MAX, LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK) != LZMA_OK)
            std::abort();
    } else {
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (stream.size() < 5 || lzma_properties_decode(filters, nullptr, stream.data(), 5) != LZMA_OK)
            return outcome;
        options = static_cast<lzma_options_lzma*>(filters[0].options);
        if (options->dict_size > kDecoderMemoryLimit || lzma_raw_decoder(&z, filters) != LZMA_OK) {
            free(options);
            return outcome;
        }
        start = 5;
    }
    z.next_in = stream.data() + start;
    z.avail_in = stream.size() - start;
    z.next_out = buffer.data();
    z.avail_out = buffer.size();
    const lzma_ret result = lzma_code(&z, LZMA_FINISH);
    outcome.ok = result == LZMA_STREAM_END;
    outcome.outputCapped = z.total_out > kOutputCap;
    outcome.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(z.total_out));
    lzma_end(&z);
    free(options);
    return outcome;
}

Outcome Ours(const Bytes& stream, bool xz, int32_t chunk, int64_t outputSize)
{
    Bytes entry = xz ? stream : Bytes{9, 4, 5, 0};
    if (!xz)
        entry.insert(entry.end(), stream.begin(), stream.end());
    fuzz::OurRun run = fuzz::RunOurDecoder(xz ? Unxz : Unlzma, entry, chunk, outputSize, kFlagEndMarker);
    Outcome outcome;
    outcome.code = run.code;
    outcome.ok = run.code == ZipOk;
    outcome.crc = run.crc;
    outcome.bytes = std::move(run.bytes);
    return outcome;
}

Bytes Compress(const uint8_t* data, size_t size, bool xz, uint8_t parameters, uint8_t layout)
{
    const uint32_t preset = (parameters & 0x0F) % 10 | ((parameters & 0x10) ? LZMA_PRESET_EXTREME : 0);
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, preset))
        std::abort();
    options.dict_size = std::min<uint32_t>(options.dict_size, 1u << 20); // keeps each run quick
    lzma_stream z = LZMA_STREAM_INIT;
    Bytes out;
    if (xz) {
        static constexpr lzma_check kChecks[] = {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256};
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_mt mt{};
        mt.threads = 1;
        mt.block_size = uint64_t{256} * (layout >> 2);
        mt.filters = filters;
        mt.check = kChecks[layout & 3];
        const lzma_ret init = mt.block_size ? lzma_stream_encoder_mt(&z, &mt) : lzma_stream_encoder(&z, filters, mt.check);
        if (init != LZMA_OK)
            std::abort();
    } else {
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        uint8_t properties[5];
        if (lzma_properties_encode(filters, properties) != LZMA_OK || lzma_raw_encoder(&z, filters) != LZMA_OK)
            std::abort();
        out.assign(properties, properties + 5);
    }
    const size_t start = out.size();
    out.resize(start + size + size / 2 + 65536);
    z.next_in = data;
    z.avail_in = size;
    z.next_out = out.data() + start;
    z.avail_out = out.size() - start;
    if (lzma_code(&z, LZMA_FINISH) != LZMA_STREAM_END)
        std::abort();
    out.resize(start + z.total_out);
    lzma_end(&z);
    return out;
}

[[noreturn]] void Finding(const char* what, const Outcome& ours, const Outcome& reference)
{
    std::fprintf(stderr, "%s: ours %d with %zu bytes, liblzma %s with %zu bytes\n", what, ours.code, ours.bytes.size(),
        reference.ok ? "succeeded" : "failed", reference.bytes.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t switches = data[0];
    const bool xz = switches & 1;
    const bool compressed = switches & 2;
    const Bytes stream = compressed ? Compress(data + 3, size - 3, xz, data[1], data[2]) : Bytes(data + 3, data + size);
    const Outcome reference = Reference(stream, xz);
    if (reference.outputCapped)
        return 0;
    if (compressed
        && (!reference.ok || !std::equal(reference.bytes.begin(), reference.bytes.end(), data + 3, data + size)))
        std::abort(); // liblzma did not round-trip: the harness is wrong

    const int32_t chunk = switches >> 3 == 0 ? InputBufferSize : 16 * (switches >> 3);
    const bool declareSize = reference.ok && (switches & 4);
    const Outcome ours
        = Ours(stream, xz, chunk, declareSize ? static_cast<int64_t>(reference.bytes.size()) : kSizeUnknown);
    if (ours.code == ZipMemoryLimit || (ours.code == ZipUnsupported && !compressed))
        return 0;
    if (!reference.ok) {
        if (ours.ok)
            Finding("stream liblzma refuses was accepted", ours, reference);
        return 0;
    }
    if (!ours.ok)
        Finding("stream liblzma decodes was refused", ours, reference);
    if (ours.bytes != reference.bytes)
        Finding("decoded bytes differ", ours, reference);
    // The CRC-32 of the bytes, by a plain bit loop of its own.
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : ours.bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    if (ours.crc != ~crc)
        Finding("CRC-32 differs", ours, reference);
    return 0;
}
