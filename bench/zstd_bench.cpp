// Decoding throughput of our Zstandard decoder next to libzstd
// (BenchSupport.h says how it measures and how to profile one pass: the
// peers' names are those of the table's head).
//
// libzstd makes the corpora (its default level, 3, with content size and
// checksum, as the zstd tool writes them) and runs once over whole buffers
// (ZSTD_decompressDCtx, "one shot") and once fed 4 KiB of input at a time
// into a 32 KiB output buffer that is emptied when full (ZSTD_decompressStream,
// "4K/32K loop"), as an unzip tool drives it. Both verify the XXH64 checksum
// as ours does; ours also computes and checks the CRC-32 as an extraction does.
#include "BenchSupport.h"
#include "DecoderState.h"

#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using bench::Bytes;
using bench::Corpus;
using bench::Item;

Bytes Compress(const Bytes& data)
{
    Bytes out(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), ZSTD_CLEVEL_DEFAULT);
    if (ZSTD_isError(size))
        std::abort();
    out.resize(size);
    return out;
}

size_t OneShot(const Corpus& corpus)
{
    static ZSTD_DCtx* const context = ZSTD_createDCtx();
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        const size_t size
            = ZSTD_decompressDCtx(context, out.data(), item.size, item.compressed.data(), item.compressed.size());
        if (ZSTD_isError(size) || size != item.size)
            std::abort();
        produced += size;
    }
    return produced;
}

size_t Loop(const Corpus& corpus)
{
    static ZSTD_DCtx* const context = ZSTD_createDCtx();
    static uint8_t out[32768];
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
        ZSTD_inBuffer in{item.compressed.data(), 0, 0};
        ZSTD_outBuffer output{out, sizeof out, 0};
        size_t result = 1;
        while (result != 0) {
            if (in.pos == in.size)
                in.size = std::min(in.size + 4096, item.compressed.size());
            result = ZSTD_decompressStream(context, &output, &in);
            if (ZSTD_isError(result))
                std::abort();
            if (output.pos == output.size || result == 0) {
                produced += output.pos;
                output.pos = 0;
            }
        }
    }
    return produced;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Arguments arguments = bench::ParseArguments(argc, argv);
    std::vector<Corpus> corpora;
    for (const bench::Sample& sample : bench::MachineSamples())
        corpora.push_back(bench::Compress(sample, Compress));
    const std::vector<bench::Peer> peers
        = {{"Ozvik Unzstd", [](const Corpus& corpus) { return bench::ExtractionPass(corpus, Unzstd); }},
            {"libzstd one shot", OneShot}, {"libzstd 4K/32K loop", Loop}};
    return bench::RunDecoderTable(arguments, corpora, peers);
}
