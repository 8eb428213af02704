#pragma once
// The state one decoder works on and the input and output layer that the four
// decoders share. The decoders see the archive and the output file only
// through ZipInput and ZipOutput, so tests, the fuzzer and the benchmark run
// them on memory.
#include "ziptypes.h"

#include <cstdint>

inline constexpr int32_t InputBufferSize = 4096;
// Bytes not yet taken that RefillInputAhead keeps in front of the next block.
inline constexpr int32_t InputCarry = 24;
// The circular window of Unshrink and Explode, the pieces stored data is
// copied in, and the size of the pieces Inflate hands out.
inline constexpr int32_t WindowSize = 32768;
// The decoders' output buffer. Inflate keeps the history (32 KiB for
// deflate, 64 KiB for Deflate64) in front of DecodePieces pieces of
// WindowSize bytes that it fills one after the other, plus room for one
// round of its fast loop past them, so that a match never wraps around and
// the loop writes without bounds checks (Inflate.cpp checks the room). Each
// piece leaves as soon as it is full; when the last one has left, the
// history behind it moves down. The more pieces, the rarer that move. The
// other decoders use the first WindowSize bytes as a circular window.
inline constexpr int32_t InflateHistorySize = 65536;
inline constexpr int32_t DecodePieces = 4;
inline constexpr int32_t DecodeBufferSize = InflateHistorySize + DecodePieces * WindowSize + 512;
// The general-purpose flags of a local header that the unit reads.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagBigDictionary = 0x0002; // imploded: 8 KiB sliding dictionary
inline constexpr uint16_t kFlagLiteralTree = 0x0004; // imploded: three trees
inline constexpr uint16_t kFlagDescriptor = 0x0008; // CRC and sizes follow the data

// The most memory one decoder may take for the dictionary or window that an
// entry's stream asks for (LZMA, xz, Zstandard): a 32-bit process has about
// 2 GiB of address space, and a hostile header must cost the entry
// (ZipMemoryLimit), not the process.
inline constexpr int64_t kDecoderMemoryLimit = int64_t{256} << 20;

// Output between two polls of the abort key by FlushBytes.
inline constexpr int32_t kOutputPollBytes = 1 << 20;

// Stands for a size that is not known in advance (sizes in a data descriptor).
inline constexpr int64_t kSizeUnknown = 2147483647;

// Compressed bytes of the entry: the archive positioned at the entry's data, or memory.
class ZipInput {
public:
    virtual ~ZipInput() = default;
    // Reads up to length bytes; returns how many (0 at the end), negative on failure.
    virtual int32_t Read(uint8_t* buffer, int32_t length) = 0;
};

// Where the decoded bytes go: the output file, or memory.
class ZipOutput {
public:
    virtual ~ZipOutput() = default;
    // True when all length bytes were written.
    virtual bool Write(const uint8_t* data, int32_t length) = 0;
};

// The user-interface side of an extraction: the message pump, the key poll and the clock.
class ZipUi {
public:
    virtual ~ZipUi() = default;
    virtual void DispatchPendingMessages() = 0;
    virtual bool IsKeyDown(int32_t virtualKey) = 0;
    virtual uint32_t TickCount() = 0;
};

struct DecoderState {
    // Set by the caller before a decoder runs.
    ZipInput* input = nullptr;
    ZipOutput* output = nullptr;
    ZipUi* ui = nullptr; // none: no message dispatch and no abort poll
    uint8_t* window = nullptr; // DecodeBufferSize bytes, the first WindowSize zero-filled (Inflate: any contents)
    int64_t inputSize = 0; // compressed size, or kSizeUnknown
    int64_t outputSize = 0; // uncompressed size, or kSizeUnknown
    uint16_t flags = 0; // the entry's general-purpose flags
    int32_t abortKey = 0; // virtual-key code; 0 polls nothing
    TReportRoutine report = nullptr; // receives RepEntryWrite after each block written
    TZipReport* reportRecord = nullptr; // the record passed with it

    // Input buffer: bytes inputPos..inputLast are not yet taken (inputLast is -1 when empty).
    uint8_t inputBuffer[InputCarry + InputBufferSize] = {};
    int32_t inputPos = 0;
    int32_t inputLast = -1;
    int64_t inputLoaded = 0;

    // Bit reader: bitCount valid bits, the next one in the lowest position.
    uint32_t bitBuffer = 0;
    uint8_t bitCount = 0;

    uint16_t windowPos = 0; // next free byte of the window
    uint32_t crc = 0xFFFFFFFFu; // running CRC-32 register over everything handed to the output
    bool aborted = false;
    bool inputExhausted = false;
    int32_t lastPercent = 0;
    uint32_t lastDispatch = 0; // tick count of the last message dispatch, 0 before the first
    int64_t outputWritten = 0; // bytes handed to the output so far
    int32_t outputSincePoll = 0; // bytes handed to the output since the last output poll
    bool outputOverrun = false; // a flush would have passed the known output size (bad data)

    // Dispatches all pending messages and notes the time.
    void PumpMessages();
    // Updates the whole percentage of input loaded; polls the abort key when it changes.
    void CheckProgress();
    // Sets aborted to whether the abort key is down.
    void PollAbortKey();
    // Loads the next block of compressed input. Past the end (more than two
    // bytes beyond the input size, or a read that yields nothing) it sets
    // inputExhausted and leaves the old 4096 bytes in place, so a decoder can
    // run on to its next check without reading out of bounds.
    void RefillInput();
    // RefillInput before the buffer is used up, for a decoder that reads
    // words: the bytes not yet taken (at most InputCarry) move to the front
    // and the next block is loaded behind them. Only where the entry's known
    // compressed size says that block is there, so a stream that goes on
    // would load it anyway; otherwise, and after a read that yields nothing,
    // nothing changes, and RefillInput meets the end when a byte is needed.
    void RefillInputAhead()
    {
        if (inputLoaded < inputSize && inputSize != kSizeUnknown && !inputExhausted)
            LoadAhead();
    }
    // Writes the first n window bytes, updates the CRC-32 and reports the write.
    // False when the write fails, or when it would pass an output size known
    // in advance: then nothing is written and outputOverrun is set, so a
    // stream that claims more than its header is stopped at the first window
    // beyond the size (ExtractEntry turns it into ZipBadData). Every
    // kOutputPollBytes of output it also dispatches the pending messages and
    // polls the abort key: a few bytes of input can stand for megabytes of
    // output, during which the input's percentage stands still. A decoder
    // checks `aborted` after a flush.
    bool FlushWindow(int32_t n) { return FlushBytes(window, n); }
    // FlushWindow for n bytes that begin at data.
    bool FlushBytes(const uint8_t* data, int32_t n);
    // Appends length bytes that begin distance bytes back from the window
    // position (modulo WindowSize), flushing each time the window fills.
    // Before the first flush the bytes behind the entry's start are the
    // window's zeros. False when a flush fails.
    bool CopyMatch(uint32_t distance, uint32_t length);

    // RefillInputAhead's load.
    void LoadAhead();
    // Empties the input buffer and the bit buffer.
    void ResetInput()
    {
        inputPos = 0;
        inputLast = -1;
        bitBuffer = 0;
        bitCount = 0;
    }
    uint8_t TakeByte()
    {
        if (inputPos > inputLast)
            RefillInput();
        return inputBuffer[inputPos++];
    }
    // Makes at least n bits (n <= 16) available in bitBuffer.
    void NeedBits(int n)
    {
        while (bitCount < n) {
            bitBuffer |= static_cast<uint32_t>(TakeByte()) << bitCount;
            bitCount = static_cast<uint8_t>(bitCount + 8);
        }
    }
    void DropBits(int n)
    {
        bitBuffer >>= n;
        bitCount = static_cast<uint8_t>(bitCount - n);
    }
};

// The decoders of the supported methods. Each returns ZipOk or a negative
// result code; the final CRC-32 is ~state.crc.
int32_t CopyStored(DecoderState& state); // method 0
int32_t Unshrink(DecoderState& state); // method 1
int32_t Explode(DecoderState& state); // method 6
int32_t Inflate(DecoderState& state); // method 8
int32_t Inflate64(DecoderState& state); // method 9, Deflate64
int32_t Bunzip2(DecoderState& state); // method 12
int32_t Unlzma(DecoderState& state); // method 14
int32_t Unxz(DecoderState& state); // method 95
int32_t Unzstd(DecoderState& state); // method 93, Zstandard
