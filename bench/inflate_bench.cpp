// Decoding throughput of our Inflate next to zlib and libdeflate, and CRC-32
// throughput next to zlib's (BenchSupport.h says how it measures and how to
// profile one pass: the peers' names are those of the table's head).
//
// zlib makes the corpora (level 6) and runs once with the whole stream and a
// flat output buffer ("one shot") and once fed 4 KiB of input at a time into
// a 32 KiB output buffer that is emptied when full ("4K/32K loop"), as an
// unzip tool drives it. libdeflate decodes whole buffers, once alone and once
// followed by its own CRC-32 over the output and the check of it
// ("libdeflate+CRC"), which is what an extractor pays; the other peers
// compute no CRC-32, while ours computes and checks it as an extraction does.
#include "BenchSupport.h"
#include "Crc32.h"
#include "DecoderState.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Bytes;
using bench::Corpus;
using bench::Item;

Bytes Deflate(const Bytes& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

size_t ZlibOneShot(const Corpus& corpus)
{
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(item.compressed.data());
        z.avail_in = static_cast<uInt>(item.compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(item.size);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            std::abort();
        produced += z.total_out;
        inflateEnd(&z);
    }
    return produced;
}

size_t ZlibLoop(const Corpus& corpus)
{
    static uint8_t out[32768];
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        z_stream z{};
        inflateInit2(&z, -15);
        size_t offset = 0;
        int result = Z_OK;
        z.next_out = out;
        z.avail_out = sizeof out;
        while (result != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const size_t chunk = std::min<size_t>(4096, item.compressed.size() - offset);
                z.next_in = const_cast<Bytef*>(item.compressed.data() + offset);
                z.avail_in = static_cast<uInt>(chunk);
                offset += chunk;
            }
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                std::abort();
            if (z.avail_out == 0 || result == Z_STREAM_END) {
                z.next_out = out;
                z.avail_out = sizeof out;
            }
        }
        produced += z.total_out;
        inflateEnd(&z);
    }
    return produced;
}

// libdeflate over whole buffers; with `checkCrc` also libdeflate's CRC-32 of
// each entry's output, checked as an extractor checks it.
size_t LibdeflatePass(const Corpus& corpus, bool checkCrc)
{
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        size_t actual = 0;
        if (libdeflate_deflate_decompress(
                decompressor, item.compressed.data(), item.compressed.size(), out.data(), item.size, &actual)
            != LIBDEFLATE_SUCCESS)
            std::abort();
        if (checkCrc && libdeflate_crc32(0, out.data(), actual) != item.crc)
            std::abort();
        produced += actual;
    }
    return produced;
}

size_t Libdeflate(const Corpus& corpus)
{
    return LibdeflatePass(corpus, false);
}

size_t LibdeflateWithCrc(const Corpus& corpus)
{
    return LibdeflatePass(corpus, true);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Arguments arguments = bench::ParseArguments(argc, argv);
    std::vector<Corpus> corpora;
    for (const bench::Sample& sample : bench::MachineSamples())
        corpora.push_back(bench::Compress(sample, Deflate));
    const std::vector<bench::Peer> peers = {
        {"Ozvik Inflate", [](const Corpus& corpus) { return bench::ExtractionPass(corpus, Inflate); }},
        {"zlib one shot", ZlibOneShot}, {"zlib 4K/32K loop", ZlibLoop}, {"libdeflate", Libdeflate},
        {"libdeflate+CRC", LibdeflateWithCrc}};
    if (const int result = bench::RunDecoderTable(arguments, corpora, peers); result != 0 || arguments.profile)
        return result;
    const int runs = arguments.runs;

    // CRC-32 of 64 MiB per pass, as an extraction computes it: piece by
    // piece of 32 KiB that were just written and sit in the cache.
    constexpr size_t kPiece = 32768;
    constexpr size_t kPieces = (64u << 20) / kPiece;
    Bytes piece(kPiece);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    uint32_t sink = 0;
    const std::vector<double> crcRates
        = bench::MeasureRates({[&] {
                            for (size_t n = 0; n < kPieces; ++n)
                                sink ^= Crc32Update(0xFFFFFFFFu, piece.data(), piece.size());
                            return kPiece * kPieces;
                        },
                           [&] {
                               for (size_t n = 0; n < kPieces; ++n)
                                   sink ^= static_cast<uint32_t>(crc32(0, piece.data(), kPiece));
                               return kPiece * kPieces;
                           }},
            runs)
              .median;
    const double ours = crcRates[0];
    const double zlib = crcRates[1];
    std::printf("\nCRC-32, MB/s: Ozvik %.0f, zlib crc32() %.0f, ratio %.2fx  (%08x)\n", ours, zlib, ours / zlib, sink);
    return 0;
}
