#pragma once
// What the differential fuzz targets share: one of our decoders run as an
// extraction runs it (input through a ZipInput in reads of a given size into
// the 4096-byte buffer, output in pieces through the decode buffer, whose
// bytes are stale as the entry before left them, CRC-32 on every flush).
#include "DecoderState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

struct OurRun {
    int32_t code = 0; // the decoder's result; ZipBadData where it wrote past the declared size
    uint32_t crc = 0; // of the bytes written
    Bytes bytes;
};

inline OurRun RunOurDecoder(
    int32_t (*decoder)(DecoderState&), const Bytes& stream, int32_t chunk, int64_t outputSize, uint16_t flags = 0)
{
    class ChunkedInput : public ZipInput {
    public:
        ChunkedInput(const Bytes& data, int32_t chunk)
            : m_data(data)
            , m_chunk(chunk)
        { }
        int32_t Read(uint8_t* buffer, int32_t length) override
        {
            const size_t count
                = std::min({static_cast<size_t>(length), static_cast<size_t>(m_chunk), m_data.size() - m_pos});
            std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), count, buffer);
            m_pos += count;
            return static_cast<int32_t>(count);
        }

    private:
        const Bytes& m_data;
        int32_t m_chunk;
        size_t m_pos = 0;
    };
    class CollectOutput : public ZipOutput {
    public:
        bool Write(const uint8_t* data, int32_t length) override
        {
            bytes.insert(bytes.end(), data, data + length);
            return true;
        }
        Bytes bytes;
    };

    static uint8_t window[DecodeBufferSize];
    std::fill(std::begin(window), std::end(window), 0xA5); // stale: a decoder must not show what it did not write
    ChunkedInput input(stream, chunk);
    CollectOutput output;
    auto state = std::make_unique<DecoderState>();
    state->input = &input;
    state->output = &output;
    state->window = window;
    state->inputSize = static_cast<int64_t>(stream.size());
    state->outputSize = outputSize;
    state->flags = flags;
    OurRun run;
    run.code = decoder(*state);
    if (state->outputOverrun)
        run.code = ZipBadData;
    run.crc = ~state->crc;
    run.bytes = std::move(output.bytes);
    return run;
}

} // namespace fuzz
