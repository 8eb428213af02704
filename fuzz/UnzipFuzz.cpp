// libFuzzer target of the ZIP extraction unit. Each input is used twice:
//   1. as an archive file that ExtractArchive unpacks into a scratch folder;
//      afterwards nothing may exist in the scratch folder but the archive and
//      the target folder (an entry that got out would show up there);
//   2. as one compressed stream for a decoder, run on memory: byte 0 picks the
//      method (0, 1, 6 or 8), byte 1 the general-purpose flags, bytes 2-3 the
//      declared output size in KiB, the rest is the stream.
// Sanitizer reports and the abort below are the findings.
#include "DecoderState.h"
#include "Unzip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

class MemoryInput : public ZipInput {
public:
    MemoryInput(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    int32_t Read(uint8_t* buffer, int32_t length) override
    {
        const size_t count = std::min(static_cast<size_t>(length), m_size - m_pos);
        std::copy_n(m_data + m_pos, count, buffer);
        m_pos += count;
        return static_cast<int32_t>(count);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class DiscardOutput : public ZipOutput {
public:
    bool Write(const uint8_t*, int32_t) override { return true; }
};

void RunDecoder(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    static constexpr int32_t (*kDecoders[])(DecoderState&) = {CopyStored, Unshrink, Explode, Inflate};
    static uint8_t window[DecodeBufferSize];
    MemoryInput input(data + 4, size - 4);
    DiscardOutput output;
    auto state = std::make_unique<DecoderState>();
    state->input = &input;
    state->output = &output;
    state->window = window;
    state->flags = data[1];
    state->inputSize = static_cast<int64_t>(size - 4);
    state->outputSize = int64_t{data[2] | data[3] << 8} * 1024;
    kDecoders[data[0] & 3](*state);
}

const fs::path& Scratch()
{
    static const fs::path scratch = [] {
        std::string pattern = (fs::temp_directory_path() / "ozvik-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return scratch;
}

void RunArchive(const uint8_t* data, size_t size)
{
    const fs::path archive = Scratch() / "in.zip";
    const fs::path target = Scratch() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    int64_t packed = 0;
    ArchiveSizes(archive.c_str(), packed);
    ExtractArchive(archive.c_str(), target.c_str(), "*.*", nullptr, nullptr);
    for (const auto& item : fs::directory_iterator(Scratch()))
        if (item.path() != archive && item.path() != target) {
            std::fprintf(stderr, "written outside the target: %s\n", item.path().c_str());
            std::abort();
        }
    fs::remove_all(target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunArchive(data, size);
    RunDecoder(data, size);
    return 0;
}
