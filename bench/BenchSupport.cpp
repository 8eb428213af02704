/*
 * Builds test data from files on the machine, times decoders over it and prints the results.
 * MachineSamples gathers raw bytes, Compress packs them with the caller's compressor and notes
 * size and CRC-32, and RunDecoderTable checks each peer's output size before MeasureRates times
 * them, or hands over to Profile for a single pair. ExtractionPass drives decoders that take a
 * DecoderState, fed by MemoryInput and drained by NullOutput. Wrong output ends the run instead of
 * yielding a rate.
 */
#include "BenchSupport.h"

#include "Crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <time.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace fs = std::filesystem;

namespace bench {
namespace {

Bytes ReadFile(const fs::path& path, size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    Bytes data(limit);
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
    // A short read is normal here; gcount gives the real length. A file that cannot be opened
    // yields an empty vector, which IsText and IsElf both reject.
    data.resize(static_cast<size_t>(file.gcount()));
    return data;
}

bool IsText(const Bytes& data)
{
    return !data.empty() && std::find(data.begin(), data.end(), 0) == data.end();
}

bool IsElf(const Bytes& data)
{
    // The literal is split because E is a hex digit and would otherwise become part of the \x7F
    // escape.
    return data.size() > 4 && std::memcmp(data.data(), "\x7F" "ELF", 4) == 0;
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
            // is_regular_file follows links, so the symlink test is what keeps a linked file from
            // being taken again under a second name.
            if (it->is_regular_file(error) && !it->is_symlink(error))
                files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Files that pass `keep`, concatenated into one file of up to `target` bytes.
Sample Concatenated(const char* name, std::initializer_list<const char*> roots, size_t target, size_t fileLimit,
    bool (*keep)(const Bytes&))
{
    Bytes all;
    for (const fs::path& path : FilesUnder(roots)) {
        if (all.size() >= target)
            break;
        std::error_code error;
        // Larger files are skipped whole, not cut to the limit.
        if (fs::file_size(path, error) > fileLimit || error)
            continue;
        const Bytes data = ReadFile(path, fileLimit);
        if (keep(data))
            all.insert(all.end(), data.begin(), data.end());
    }
    // The last file may overshoot and is cut: 15 MiB gathered plus a 3 MiB file is trimmed back to
    // 16 MiB. If too little is found, the sample stays shorter than the target.
    all.resize(std::min(all.size(), target));
    return {name, {all}};
}

// Small text files, one each.
Sample SmallFiles(size_t target)
{
    Sample sample{"small files", {}};
    size_t total = 0;
    for (const fs::path& path : FilesUnder({"/usr/include", "/usr/share/doc"})) {
        if (total >= target)
            break;
        std::error_code error;
        const auto size = fs::file_size(path, error);
        if (error || size == 0 || size > 16384)
            continue;
        Bytes data = ReadFile(path, 16384);
        if (IsText(data)) {
            // The size must be added before the move empties data. Only accepted files count, and
            // the last one may carry the total past the target by less than 16 KiB.
            total += data.size();
            sample.files.push_back(std::move(data));
        }
    }
    return sample;
}

// Holds a reference, so the compressed bytes must outlive it. A 10000-byte item read 4096 at a
// time gives 4096, 4096, 1808 and then 0 at the end.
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

} // namespace

std::vector<Sample> MachineSamples()
{
    std::printf("Building corpora from this machine's files...\n");
    // These names travel through Compress into Corpus::name, where Profile matches them against
    // the command line.
    return {
        Concatenated("text", {"/usr/share/doc", "/usr/include"}, 16u << 20, 4u << 20, IsText),
        Concatenated("binaries", {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"}, 24u << 20, 4u << 20, IsElf),
        SmallFiles(8u << 20),
    };
}

Corpus Compress(const Sample& sample, const std::function<Bytes(const Bytes&)>& compress)
{
    Corpus corpus{sample.name, {}, 0, 0};
    for (const Bytes& data : sample.files) {
        // The register starts at all ones and is inverted at the end, the usual CRC-32 form, so it
        // compares equal to what zlib or libdeflate computes.
        corpus.items.push_back({compress(data), data.size(), ~Crc32Update(0xFFFFFFFFu, data.data(), data.size())});
        corpus.totalOut += data.size();
        // In and out are the decoder's view: totalIn is the compressed size. This reads the item
        // just pushed, so it has to follow push_back.
        corpus.totalIn += corpus.items.back().compressed.size();
    }
    return corpus;
}

size_t ExtractionPass(const Corpus& corpus, int32_t (*decoder)(DecoderState&))
{
    // Shared by all calls, so passes must not overlap. It is allocated once, in the first call,
    // which RunDecoderTable makes before any timing.
    static Bytes window(DecodeBufferSize);
    size_t produced = 0;
    for (const Item& item : corpus.items) {
        MemoryInput input(item.compressed);
        NullOutput output;
        DecoderState state;
        state.input = &input;
        state.output = &output;
        state.window = window.data();
        state.inputSize = static_cast<int64_t>(item.compressed.size());
        state.outputSize = static_cast<int64_t>(item.size);
        // state.crc is the register before the final inversion, hence the ~ to match Item::crc.
        if (decoder(state) != ZipOk || ~state.crc != item.crc)
            std::abort();
        produced += output.written;
    }
    return produced;
}

// Only differences between two calls on the same thread mean anything; work a decoder did on other
// threads would not be counted.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Rates MeasureRates(const std::vector<std::function<size_t()>>& passes, int runs)
{
    std::vector<std::vector<double>> rates(passes.size());
    // Round -1 is the warm-up and is not recorded: 7 runs make 8 rounds.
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
        // With 7 rates this takes index 3, the middle; with 6 it also takes index 3, the upper of
        // the two middle ones. It needs runs of at least 1, which ParseArguments ensures.
        result.median.push_back(r[r.size() / 2]);
        result.best.push_back(r.back());
    }
    return result;
}

Arguments ParseArguments(int argc, char** argv)
{
    Arguments arguments;
    if (argc == 4 && std::strcmp(argv[1], "--profile") == 0) {
        arguments.profile = true;
        arguments.peer = argv[2];
        arguments.corpus = argv[3];
    } else if (argc > 1) {
        // atoi gives 0 for text that is not a number, which becomes one run.
        arguments.runs = std::max(1, std::atoi(argv[1]));
    }
    return arguments;
}

namespace {

// Returns 0 when the pass produced the expected byte count, 1 when it did not, and 2 when no pair
// matches both names.
int Profile(const Arguments& arguments, const std::vector<Corpus>& corpora, const std::vector<Peer>& peers)
{
    for (const Peer& peer : peers)
        for (const Corpus& corpus : corpora)
            if (peer.name == arguments.peer && corpus.name == arguments.corpus) {
                peer.decode(corpus); // warms the caches and the run-time CPU checks
                CALLGRIND_START_INSTRUMENTATION;
                const size_t produced = peer.decode(corpus);
                CALLGRIND_STOP_INSTRUMENTATION;
                std::printf("%s on %s: %zu bytes\n", peer.name, corpus.name.c_str(), produced);
                return produced == corpus.totalOut ? 0 : 1;
            }
    std::fprintf(stderr, "no peer \"%s\" or corpus \"%s\"\n", arguments.peer.c_str(), arguments.corpus.c_str());
    return 2;
}

} // namespace

int RunDecoderTable(const Arguments& arguments, const std::vector<Corpus>& corpora, const std::vector<Peer>& peers)
{
    if (arguments.profile)
        return Profile(arguments, corpora, peers);
    std::printf("\nDecoding, MB/s of output (median of %d runs); ratio = %s / peer\n", arguments.runs, peers[0].name);
    std::printf("%-12s %8s %9s %7s", "corpus", "entries", "MB out", "packed");
    for (const Peer& peer : peers)
        std::printf(" %17s", peer.name);
    std::printf("\n");
    for (const Corpus& corpus : corpora) {
        // An untimed pass per peer comes first, so a decoder with the wrong output size stops the
        // table before its rate is printed.
        for (const Peer& peer : peers)
            if (peer.decode(corpus) != corpus.totalOut) {
                std::fprintf(stderr, "%s decoded %s wrongly\n", peer.name, corpus.name.c_str());
                return 1;
            }
        std::vector<std::function<size_t()>> passes;
        // The lambdas refer to the caller's peers and corpora without copying them. Passes keep
        // the order of peers, so index 0 in the results is ours.
        for (const Peer& peer : peers)
            passes.push_back([&] { return peer.decode(corpus); });
        const Rates measured = MeasureRates(passes, arguments.runs);
        const std::vector<double>& rates = measured.median;
        std::printf("%-12s %8zu %9.1f %6.0f%%", corpus.name.c_str(), corpus.items.size(),
            static_cast<double>(corpus.totalOut) / 1e6,
            100.0 * static_cast<double>(corpus.totalIn) / static_cast<double>(corpus.totalOut));
        for (double rate : rates)
            std::printf(" %17.0f", rate);
        std::printf("\n%-40s", "  ratio ours / peer");
        // Above 1 means ours is faster: 400 MB/s against 320 prints 1.25x, and our own column
        // prints 1.00x.
        for (double rate : rates)
            std::printf(" %16.2fx", rates[0] / rate);
        std::printf("\n%-40s", "  ratio of the best rounds");
        // Each peer's best may come from a different round.
        for (double rate : measured.best)
            std::printf(" %16.2fx", measured.best[0] / rate);
        std::printf("\n");
    }
    return 0;
}

} // namespace bench
