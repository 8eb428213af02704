// Decoding throughput of our Inflate next to zlib and libdeflate, on corpora
// built from files of this machine, and CRC-32 throughput next to zlib's.
//
//   inflate_bench [runs]
//   inflate_bench --profile PEER CORPUS
//
// The second form runs one pass of one peer (by the name printed in the
// table, e.g. "Ozvik Inflate" or "libdeflate") over one corpus ("text",
// "binaries", "small files"), for instruction counts under callgrind:
//   valgrind --tool=callgrind --instr-atstart=no build/host/bench/inflate_bench --profile libdeflate text
// counts only that pass; instrumentation starts after the corpora are built.
// Every figure is MB/s of decoded output (10^6 bytes per second of this
// thread's CPU time, so that other load on the machine weighs little), the
// median of `runs` passes (default 7) over the whole corpus; a second line
// of ratios compares the fastest passes, which other load disturbs least.
// Our Inflate runs as an extraction drives it: input through a ZipInput in
// 4096-byte reads, output in 32 KiB pieces through the decode buffer to a
// ZipOutput that drops it, CRC-32 computed on every flush and checked at the
// end. zlib runs
// once with the whole stream and a flat output buffer ("one shot") and once
// fed 4 KiB of input at a time into a 32 KiB output buffer that is emptied
// when full ("4K/32K loop"), as an unzip tool drives it. libdeflate decodes
// whole buffers, once alone and once followed by its own CRC-32 over the
// output and the check of it ("libdeflate+CRC"), which is what an extractor
// pays; the other peers compute no CRC-32.
#include "Crc32.h"
#include "DecoderState.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// One compressed item: an entry of an archive.
struct Item {
    Bytes compressed;
    size_t size = 0;
    uint32_t crc = 0; // CRC-32 of the decoded bytes
};

struct Corpus {
    std::string name;
    std::vector<Item> items;
    size_t totalOut = 0;
    size_t totalIn = 0;
};

Bytes ReadFile(const fs::path& path, size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    Bytes data(limit);
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
    data.resize(static_cast<size_t>(file.gcount()));
    return data;
}

bool IsText(const Bytes& data)
{
    return !data.empty() && std::find(data.begin(), data.end(), 0) == data.end();
}
bool IsElf(const Bytes& data)
{
    return data.size() > 4
        && std::memcmp(data.data(),
               "\x7F"
               "ELF",
               4)
        == 0;
}

// Regular files under the roots, sorted, so every run builds the same corpus.
std::vector<fs::path> FilesUnder(std::initializer_list<const char*> roots)
{
    std::vector<fs::path> files;
    for (const char* root : roots) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             it != end; it.increment(error)) {
            if (error)
                break;
            if (it->is_regular_file(error) && !it->is_symlink(error))
                files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes Deflate(const Bytes& data, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

void Add(Corpus& corpus, const Bytes& data)
{
    corpus.items.push_back({Deflate(data, 6), data.size(), ~Crc32Update(0xFFFFFFFFu, data.data(), data.size())});
    corpus.totalOut += data.size();
    corpus.totalIn += corpus.items.back().compressed.size();
}

// Files that pass `keep`, concatenated into one entry of up to `target` bytes.
Corpus Concatenated(const char* name, std::initializer_list<const char*> roots, size_t target, size_t fileLimit,
    const std::function<bool(const Bytes&)>& keep)
{
    Bytes all;
    for (const fs::path& path : FilesUnder(roots)) {
        if (all.size() >= target)
            break;
        std::error_code error;
        if (fs::file_size(path, error) > fileLimit || error)
            continue;
        const Bytes data = ReadFile(path, fileLimit);
        if (keep(data))
            all.insert(all.end(), data.begin(), data.end());
    }
    all.resize(std::min(all.size(), target));
    Corpus corpus{name, {}, 0, 0};
    Add(corpus, all);
    return corpus;
}

// Small text files, one entry each.
Corpus SmallFiles(size_t target)
{
    Corpus corpus{"small files", {}, 0, 0};
    for (const fs::path& path : FilesUnder({"/usr/include", "/usr/share/doc"})) {
        if (corpus.totalOut >= target)
            break;
        std::error_code error;
        const auto size = fs::file_size(path, error);
        if (error || size == 0 || size > 16384)
            continue;
        const Bytes data = ReadFile(path, 16384);
        if (IsText(data))
            Add(corpus, data);
    }
    return corpus;
}

class MemoryInput : public ZipInput {
public:
    explicit MemoryInput(const Bytes& data)
        : m_data(data)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        const size_t count = std::min(static_cast<size_t>(length), m_data.size() - m_pos);
        std::memcpy(buffer, m_data.data() + m_pos, count);
        m_pos += count;
        return static_cast<int32_t>(count);
    }

private:
    const Bytes& m_data;
    size_t m_pos = 0;
};

class NullOutput : public ZipOutput {
public:
    bool Write(const uint8_t*, int32_t length) override
    {
        written += static_cast<size_t>(length);
        return true;
    }
    size_t written = 0;
};

// One pass of a decoder over the corpus; returns the bytes it produced.
using Decoder = std::function<size_t(const Corpus&)>;

size_t OzvikInflate(const Corpus& corpus)
{
    static Bytes window(DecodeBufferSize);
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        // Set up per entry as an extraction does: fresh state, the window as
        // the entry before left it (Inflate zeroes what it reads of it).
        MemoryInput input(item.compressed);
        NullOutput output;
        DecoderState state;
        state.input = &input;
        state.output = &output;
        state.window = window.data();
        state.inputSize = static_cast<int64_t>(item.compressed.size());
        state.outputSize = static_cast<int64_t>(item.size);
        if (Inflate(state) != ZipOk || ~state.crc != item.crc)
            std::abort();
        produced += output.written;
    }
    return produced;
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

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Rates {
    std::vector<double> median;
    std::vector<double> best; // the fastest round: the least disturbed by other load
};

// MB/s of each pass over `runs` rounds (after one warm-up round). Each round
// times every pass once, in turn, so that load from elsewhere on the machine
// falls on all of them alike.
Rates MeasureRates(const std::vector<std::function<size_t()>>& passes, int runs)
{
    std::vector<std::vector<double>> rates(passes.size());
    for (int round = -1; round < runs; ++round) {
        for (size_t p = 0; p < passes.size(); ++p) {
            const double start = ThreadSeconds();
            const size_t bytes = passes[p]();
            const double seconds = ThreadSeconds() - start;
            if (round >= 0)
                rates[p].push_back(static_cast<double>(bytes) / seconds / 1e6);
        }
    }
    Rates result;
    for (std::vector<double>& r : rates) {
        std::sort(r.begin(), r.end());
        result.median.push_back(r[r.size() / 2]);
        result.best.push_back(r.back());
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool profile = argc == 4 && std::strcmp(argv[1], "--profile") == 0;
    const int runs = argc > 1 && !profile ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("Building corpora from this machine's files...\n");
    const std::vector<Corpus> corpora = {
        Concatenated("text", {"/usr/share/doc", "/usr/include"}, 16u << 20, 4u << 20, IsText),
        Concatenated("binaries", {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"}, 24u << 20, 4u << 20, IsElf),
        SmallFiles(8u << 20),
    };

    struct Peer {
        const char* name;
        Decoder decode;
    };
    const Peer peers[] = {{"Ozvik Inflate", OzvikInflate}, {"zlib one shot", ZlibOneShot},
        {"zlib 4K/32K loop", ZlibLoop}, {"libdeflate", Libdeflate}, {"libdeflate+CRC", LibdeflateWithCrc}};

    if (profile) {
        for (const Peer& peer : peers)
            for (const Corpus& corpus : corpora)
                if (peer.name == std::string(argv[2]) && corpus.name == argv[3]) {
                    peer.decode(corpus); // warms the caches and the run-time CPU checks
                    CALLGRIND_START_INSTRUMENTATION;
                    const size_t produced = peer.decode(corpus);
                    CALLGRIND_STOP_INSTRUMENTATION;
                    std::printf("%s on %s: %zu bytes\n", argv[2], argv[3], produced);
                    return produced == corpus.totalOut ? 0 : 1;
                }
        std::fprintf(stderr, "no peer \"%s\" or corpus \"%s\"\n", argv[2], argv[3]);
        return 2;
    }

    std::printf("\nDecoding, MB/s of output (median of %d runs); ratio = Ozvik / peer\n", runs);
    std::printf("%-12s %8s %9s %7s", "corpus", "entries", "MB out", "packed");
    for (const Peer& peer : peers)
        std::printf(" %17s", peer.name);
    std::printf("\n");
    for (const Corpus& corpus : corpora) {
        if (peers[0].decode(corpus) != corpus.totalOut)
            return 1;
        std::vector<std::function<size_t()>> passes;
        for (const Peer& peer : peers)
            passes.push_back([&] { return peer.decode(corpus); });
        const Rates measured = MeasureRates(passes, runs);
        const std::vector<double>& rates = measured.median;
        std::printf("%-12s %8zu %9.1f %6.0f%%", corpus.name.c_str(), corpus.items.size(),
            static_cast<double>(corpus.totalOut) / 1e6,
            100.0 * static_cast<double>(corpus.totalIn) / static_cast<double>(corpus.totalOut));
        for (double rate : rates)
            std::printf(" %17.0f", rate);
        std::printf("\n%-40s", "  ratio Ozvik / peer");
        for (double rate : rates)
            std::printf(" %16.2fx", rates[0] / rate);
        std::printf("\n%-40s", "  ratio of the best rounds");
        for (double rate : measured.best)
            std::printf(" %16.2fx", measured.best[0] / rate);
        std::printf("\n");
    }

    // CRC-32 of 64 MiB per pass, as an extraction computes it: piece by
    // piece of 32 KiB that were just written and sit in the cache.
    constexpr size_t kPiece = 32768;
    constexpr size_t kPieces = (64u << 20) / kPiece;
    Bytes piece(kPiece);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    uint32_t sink = 0;
    const std::vector<double> crcRates
        = MeasureRates({[&] {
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
