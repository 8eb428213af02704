#pragma once
// The LZMA decoder that methods 14 (LZMA) and 95 (xz, through its LZMA2
// chunks) share: the range decoder over the state's input buffer, the
// literal, match and repeat codes, and the dictionary, a circular buffer out
// of which the decoded bytes leave in pieces of at most WindowSize.
#include "DecoderState.h"

#include <cstdint>
#include <memory>

// Where the decoded bytes go: the entry's output (LZMA), or the filters and
// the check of an xz block first.
class LzmaSink {
public:
    virtual ~LzmaSink() = default;
    // False when the output refuses the bytes (write error or overrun).
    virtual bool Put(const uint8_t* data, int32_t length) = 0;
};

// lc + lp of an LZMA2 stream: its properties may change from chunk to chunk
// within this bound, so the literal coder is sized for it once.
inline constexpr uint32_t kLzma2LiteralBits = 4;

class LzmaDecoder {
public:
    LzmaDecoder(DecoderState& state, LzmaSink& sink);

    // Takes the dictionary buffer and the probabilities for lc + lp up to
    // literalBits. Keeps what it has when that is large enough, so an entry
    // allocates once. ZipMemoryLimit when the memory is not there.
    int32_t Allocate(uint32_t dictionaryBytes, uint32_t literalBits);
    // Sets lc, lp and pb from the properties byte; false when they are out
    // of range or lc + lp is above the allocated bound.
    bool SetProperties(uint8_t properties);
    // Forgets the history (a new stream or an LZMA2 dictionary reset).
    void ResetDictionary();
    // The probabilities to one half, the state and the repeat distances to 0.
    void ResetState();
    // Reads the range decoder's first five bytes; ZipBadData when they cannot start a stream.
    int32_t StartRange();

    // Decodes up to `limit` bytes, or to the end marker when `markerAllowed`
    // (then `marker` is set). ZipOk, ZipBadData, ZipReadError (input ended),
    // ZipAborted or ZipWriteError. Bytes still in the dictionary are not
    // handed out yet: Flush does that.
    int32_t Decode(uint64_t limit, bool markerAllowed, bool& marker);
    // Decodes one more symbol, which must be the end marker.
    int32_t DecodeMarker();
    // True when the range decoder ended cleanly: its code is 0 (after the
    // last normalisation, which also takes the stream's last byte).
    bool RangeFinished();
    // Copies `length` bytes from the input into the dictionary unchanged (an LZMA2 uncompressed chunk).
    int32_t CopyUncompressed(uint32_t length);
    // Hands out what the dictionary holds that has not left yet.
    int32_t Flush();

private:
    int32_t FlushIfFull();
    int32_t FinishPendingMatch();
    int32_t DecodeSymbols(uint32_t stop, bool markerAllowed, bool& marker);

    DecoderState& m_state;
    LzmaSink& m_sink;
    std::unique_ptr<uint8_t[]> m_dictionary;
    uint32_t m_dictionarySize = 0; // of the buffer
    std::unique_ptr<uint16_t[]> m_probabilities;
    uint32_t m_literalBits = 0; // the most lc + lp the probabilities hold
    uint32_t m_lc = 0, m_lp = 0, m_pb = 0;

    uint32_t m_pos = 0; // next byte of the dictionary buffer; modulo 16 the position in the stream
    uint32_t m_flushed = 0; // the first byte of the buffer that has not left yet
    uint32_t m_full = 0; // bytes of history the buffer holds, at most its size
    uint32_t m_state12 = 0; // the LZMA state, 0 to 11
    uint32_t m_reps[4] = {};
    uint32_t m_pendingLength = 0; // of a match that did not fit before the last flush
    uint32_t m_range = 0, m_code = 0;
};
