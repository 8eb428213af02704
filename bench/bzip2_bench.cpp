// Decoding throughput of our Bunzip2 next to libbz2 (BenchSupport.h says how
// it measures and how to profile one pass: the peers' names are those of the
// table's head).
//
// libbz2 makes the corpora (level 9, its default) and runs once with the
// whole stream and a flat output buffer (BZ2_bzBuffToBuffDecompress, "one
// shot") and once fed 4 KiB of input at a time into a 32 KiB output buffer
// that is emptied when full ("4K/32K loop"), as an unzip tool drives it.
// libbz2 checks its own block CRCs; ours checks those and the CRC-32 of an
// extraction as well.
#include "BenchSupport.h"
#include "DecoderState.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using bench::Bytes;
using bench::Corpus;
using bench::Item;

Bytes Compress(const Bytes& data)
{
    Bytes out(data.size() + data.size() / 100 + 600);
    auto length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
            reinterpret_cast<char*>(const_cast<uint8_t*>(data.data())), static_cast<unsigned>(data.size()), 9, 0, 0)
        != BZ_OK)
        std::abort();
    out.resize(length);
    return out;
}

size_t OneShot(const Corpus& corpus)
{
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        auto length = static_cast<unsigned>(item.size);
        if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                reinterpret_cast<char*>(const_cast<uint8_t*>(item.compressed.data())),
                static_cast<unsigned>(item.compressed.size()), 0, 0)
            != BZ_OK)
            std::abort();
        produced += length;
    }
    return produced;
}

size_t Loop(const Corpus& corpus)
{
    static char out[32768];
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        bz_stream z{};
        BZ2_bzDecompressInit(&z, 0, 0);
        size_t offset = 0;
        int result = BZ_OK;
        z.next_out = out;
        z.avail_out = sizeof out;
        while (result != BZ_STREAM_END) {
            if (z.avail_in == 0) {
                const size_t chunk = std::min<size_t>(4096, item.compressed.size() - offset);
                z.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(item.compressed.data() + offset));
                z.avail_in = static_cast<unsigned>(chunk);
                offset += chunk;
            }
            result = BZ2_bzDecompress(&z);
            if (result != BZ_OK && result != BZ_STREAM_END)
                std::abort();
            if (z.avail_out == 0 || result == BZ_STREAM_END) {
                z.next_out = out;
                z.avail_out = sizeof out;
            }
        }
        produced += z.total_out_lo32;
        BZ2_bzDecompressEnd(&z);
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
        = {{"Ozvik Bunzip2", [](const Corpus& corpus) { return bench::ExtractionPass(corpus, Bunzip2); }},
            {"libbz2 one shot", OneShot}, {"libbz2 4K/32K loop", Loop}};
    return bench::RunDecoderTable(arguments, corpora, peers);
}
