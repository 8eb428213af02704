#pragma once
// What the decoder benchmarks share: corpora built from this machine's
// files, compressed by the format's reference library; our decoder driven as
// an extraction drives it; CPU-time rates; the table they print.
//
//   NAME_bench [runs]
//   NAME_bench --profile PEER CORPUS
//
// The second form runs one pass of one peer (by the name printed in the
// table) over one corpus ("text", "binaries", "small files"), for
// instruction counts under callgrind:
//   valgrind --tool=callgrind --instr-atstart=no build/host/bench/NAME_bench --profile PEER text
// counts only that pass; instrumentation starts after the corpora are built.
// Every figure is MB/s of decoded output (10^6 bytes per second of this
// thread's CPU time, so that other load on the machine weighs little), the
// median of `runs` passes (default 7) over the whole corpus; a second line
// of ratios compares the fastest passes, which other load disturbs least.
#include "DecoderState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// The uncompressed files of one corpus.
struct Sample {
    std::string name;
    std::vector<Bytes> files;
};

// Text (one 16 MiB entry), binaries (one 24 MiB entry of ELF files) and
// small text files (8 MiB, one entry each), the same on every run.
std::vector<Sample> MachineSamples();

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

// The sample with each file compressed by `compress`.
Corpus Compress(const Sample& sample, const std::function<Bytes(const Bytes&)>& compress);

// One pass of a decoder over the corpus; returns the bytes it produced.
using Decoder = std::function<size_t(const Corpus&)>;

struct Peer {
    const char* name;
    Decoder decode;
};

// One pass of one of our decoders, set up per entry as an extraction sets it
// up: fresh state, the decode buffer as the entry before left it, input
// through a ZipInput in 4096-byte reads, output in pieces to a ZipOutput that
// drops it, CRC-32 computed on every flush and checked at the end. Aborts on
// a failure or a wrong CRC.
size_t ExtractionPass(const Corpus& corpus, int32_t (*decoder)(DecoderState&));

double ThreadSeconds();

struct Rates {
    std::vector<double> median;
    std::vector<double> best; // the fastest round: the least disturbed by other load
};

// MB/s of each pass over `runs` rounds (after one warm-up round). Each round
// times every pass once, in turn, so that load from elsewhere on the machine
// falls on all of them alike.
Rates MeasureRates(const std::vector<std::function<size_t()>>& passes, int runs);

struct Arguments {
    int runs = 7;
    bool profile = false;
    std::string peer, corpus; // with profile
};
Arguments ParseArguments(int argc, char** argv);

// Prints the table of rates, peers[0] being ours, with ratios of ours to each
// peer; or, with --profile, runs the one pass asked for under callgrind's
// instrumentation. Returns the process's exit code.
int RunDecoderTable(const Arguments& arguments, const std::vector<Corpus>& corpora, const std::vector<Peer>& peers);

} // namespace bench
