// Decoding throughput of our LZMA (method 14) and xz (method 95) decoders
// next to liblzma (BenchSupport.h says how it measures and how to profile
// one pass: the peers' names are those of the table's head).
//
// liblzma makes the corpora at its default preset (6): for method 14 a raw
// LZMA stream with its end marker behind the ZIP LZMA header, for method 95
// an xz stream with a CRC-64 check. liblzma decodes whole buffers
// (lzma_raw_buffer_decode, lzma_stream_buffer_decode) and, fed 4 KiB of input
// at a time into a 32 KiB output buffer that is emptied when full ("4K/32K
// loop"), as an unzip tool drives it. liblzma's xz decoder verifies its
// CRC-64; ours computes the CRC-32 of the entry as well, as an extraction does.
#include "BenchSupport.h"
#include "DecoderState.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Bytes;
using bench::Corpus;
using bench::Item;

constexpr size_t kZipHeaderSize = 9; // version, properties size, the 5 property bytes

lzma_options_lzma DefaultOptions()
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT))
        std::abort();
    return options;
}

lzma_filter* Lzma1Filters()
{
    static lzma_options_lzma options = DefaultOptions();
    static lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return filters;
}

// A ZIP method-14 entry's data: the header, then a raw stream with its end marker.
Bytes CompressLzma(const Bytes& data)
{
    const lzma_options_lzma options = DefaultOptions();
    Bytes out(kZipHeaderSize + data.size() + data.size() / 2 + 4096);
    const uint32_t dictionary = options.dict_size;
    const uint8_t header[kZipHeaderSize] = {9, 4, 5, 0,
        static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc), static_cast<uint8_t>(dictionary),
        static_cast<uint8_t>(dictionary >> 8), static_cast<uint8_t>(dictionary >> 16),
        static_cast<uint8_t>(dictionary >> 24)};
    std::copy(std::begin(header), std::end(header), out.begin());
    size_t written = kZipHeaderSize;
    if (lzma_raw_buffer_encode(Lzma1Filters(), nullptr, data.data(), data.size(), out.data(), &written, out.size())
        != LZMA_OK)
        std::abort();
    out.resize(written);
    return out;
}

Bytes CompressXz(const Bytes& data)
{
    Bytes out(lzma_stream_buffer_bound(data.size()));
    size_t written = 0;
    if (lzma_easy_buffer_encode(LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(),
            &written, out.size())
        != LZMA_OK)
        std::abort();
    out.resize(written);
    return out;
}

size_t LzmaOneShot(const Corpus& corpus)
{
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        size_t inPos = kZipHeaderSize;
        size_t outPos = 0;
        const lzma_ret result = lzma_raw_buffer_decode(
            Lzma1Filters(), nullptr, item.compressed.data(), &inPos, item.compressed.size(), out.data(), &outPos, item.size);
        if (result != LZMA_OK || outPos != item.size)
            std::abort();
        produced += outPos;
    }
    return produced;
}

size_t XzOneShot(const Corpus& corpus)
{
    static Bytes out;
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        out.resize(std::max(out.size(), item.size));
        uint64_t memory = UINT64_MAX;
        size_t inPos = 0;
        size_t outPos = 0;
        if (lzma_stream_buffer_decode(&memory, 0, nullptr, item.compressed.data(), &inPos, item.compressed.size(),
                out.data(), &outPos, item.size)
            != LZMA_OK)
            std::abort();
        produced += outPos;
    }
    return produced;
}

// liblzma driven as an unzip tool drives it: 4 KiB in, 32 KiB out at a time.
size_t Loop(const Corpus& corpus, bool xz)
{
    static uint8_t out[32768];
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        lzma_stream z = LZMA_STREAM_INIT;
        const lzma_ret init
            = xz ? lzma_stream_decoder(&z, UINT64_MAX, 0) : lzma_raw_decoder(&z, Lzma1Filters());
        if (init != LZMA_OK)
            std::abort();
        size_t offset = xz ? 0 : kZipHeaderSize;
        lzma_ret result = LZMA_OK;
        z.next_out = out;
        z.avail_out = sizeof out;
        while (result != LZMA_STREAM_END) {
            if (z.avail_in == 0 && offset < item.compressed.size()) {
                const size_t chunk = std::min<size_t>(4096, item.compressed.size() - offset);
                z.next_in = item.compressed.data() + offset;
                z.avail_in = chunk;
                offset += chunk;
            }
            result = lzma_code(&z, offset == item.compressed.size() ? LZMA_FINISH : LZMA_RUN);
            if (result != LZMA_OK && result != LZMA_STREAM_END)
                std::abort();
            if (z.avail_out == 0 || result == LZMA_STREAM_END) {
                z.next_out = out;
                z.avail_out = sizeof out;
            }
        }
        produced += static_cast<size_t>(z.total_out);
        lzma_end(&z);
    }
    return produced;
}

size_t LzmaLoop(const Corpus& corpus)
{
    return Loop(corpus, false);
}

size_t XzLoop(const Corpus& corpus)
{
    return Loop(corpus, true);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Arguments arguments = bench::ParseArguments(argc, argv);
    const std::vector<bench::Sample> samples = bench::MachineSamples();
    std::vector<Corpus> lzmaCorpora, xzCorpora;
    for (const bench::Sample& sample : samples) {
        lzmaCorpora.push_back(bench::Compress(sample, CompressLzma));
        xzCorpora.push_back(bench::Compress(sample, CompressXz));
    }
    const std::vector<bench::Peer> lzmaPeers = {
        {"Ozvik Unlzma", [](const Corpus& corpus) { return bench::ExtractionPass(corpus, Unlzma); }},
        {"liblzma raw one shot", LzmaOneShot}, {"liblzma raw 4K/32K loop", LzmaLoop}};
    const std::vector<bench::Peer> xzPeers = {
        {"Ozvik Unxz", [](const Corpus& corpus) { return bench::ExtractionPass(corpus, Unxz); }},
        {"liblzma xz one shot", XzOneShot}, {"liblzma xz 4K/32K loop", XzLoop}};
    if (arguments.profile) {
        const bool xz = arguments.peer.find("xz") != std::string::npos;
        return bench::RunDecoderTable(arguments, xz ? xzCorpora : lzmaCorpora, xz ? xzPeers : lzmaPeers);
    }
    std::printf("LZMA (method 14)\n");
    if (const int result = bench::RunDecoderTable(arguments, lzmaCorpora, lzmaPeers); result != 0)
        return result;
    std::printf("\nxz (method 95)\n");
    return bench::RunDecoderTable(arguments, xzCorpora, xzPeers);
}
