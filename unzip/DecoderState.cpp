#include "DecoderState.h"

#include "Crc32.h"

#include <algorithm>
#include <cstring>

void DecoderState::PumpMessages()
{
    if (!ui)
        return;
    lastDispatch = ui->TickCount();
    ui->DispatchPendingMessages();
}

void DecoderState::CheckProgress()
{
    if (inputSize == 0)
        return;
    int64_t percent = inputLoaded * 100 / inputSize;
    if (percent > 100 && inputSize != kSizeUnknown)
        percent = 100; // a decoder may read a little past a known size
    if (percent == lastPercent)
        return;
    lastPercent = static_cast<int32_t>(percent);
    PollAbortKey();
}

void DecoderState::PollAbortKey()
{
    if (abortKey != 0 && ui)
        aborted = ui->IsKeyDown(abortKey);
}

void DecoderState::RefillInput()
{
    inputPos = 0;
    // An unknown size (a data descriptor's entry, which may hold more than
    // kSizeUnknown bytes) ends only where the archive does.
    if (inputSize != kSizeUnknown && inputLoaded - inputSize > 2) {
        inputExhausted = true;
        inputLast = InputBufferSize - 1;
        return;
    }
    PumpMessages();
    CheckProgress();
    int32_t count = input->Read(inputBuffer, InputBufferSize);
    if (count <= 0) {
        inputExhausted = true;
        count = InputBufferSize;
    }
    inputLast = count - 1;
    inputLoaded += count;
}

void DecoderState::LoadAhead()
{
    const int32_t left = inputLast + 1 - inputPos;
    // At most 16 carried bytes plus a 4096-byte read exactly fit inputBuffer.
    if (left > InputCarry)
        return;
    PumpMessages();
    CheckProgress();
    std::memmove(inputBuffer, inputBuffer + inputPos, static_cast<size_t>(left));
    inputPos = 0;
    inputLast = left - 1;
    const int32_t count = input->Read(inputBuffer + left, InputBufferSize);
    if (count <= 0)
        return;
    inputLast += count;
    inputLoaded += count;
}

bool DecoderState::FlushBytes(const uint8_t* data, int32_t n)
{
    if (outputSize != kSizeUnknown && outputWritten + n > outputSize) {
        outputOverrun = true;
        return false;
    }
    outputWritten += n;
    const bool written = output->Write(data, n);
    crc = Crc32Update(crc, data, static_cast<size_t>(n));
    if (written && report) {
        reportRecord->Status = RepEntryWrite;
        report(n, reportRecord);
    }
    outputSincePoll += n;
    if (outputSincePoll >= kOutputPollBytes) {
        outputSincePoll = 0;
        PumpMessages();
        PollAbortKey();
    }
    return written;
}

bool DecoderState::CopyMatch(uint32_t distance, uint32_t length)
{
    constexpr uint32_t kWindowMask = WindowSize - 1;
    while (length > 0) {
        // Each piece ends at the window's end on both sides. Pieces whose
        // source and destination do not overlap move as a block; an overlap
        // with the source behind is copied front to back, so that a short
        // distance repeats its bytes.
        const uint32_t from = (windowPos - distance) & kWindowMask;
        // At windowPos 5, distance 10 and length 8 start at 32763: 5 bytes reach the window's end,
        // then 3 follow from 0.
        const uint32_t piece = std::min(length, WindowSize - std::max<uint32_t>(from, windowPos));
        uint8_t* target = window + windowPos;
        const uint8_t* source = window + from;
        if (from + piece <= windowPos || windowPos + piece <= from)
            std::memcpy(target, source, piece);
        else
            for (uint32_t i = 0; i < piece; ++i)
                target[i] = source[i];
        windowPos = static_cast<uint16_t>(windowPos + piece);
        length -= piece;
        if (windowPos == WindowSize) {
            if (!FlushWindow(WindowSize))
                return false;
            windowPos = 0;
        }
    }
    return true;
}
