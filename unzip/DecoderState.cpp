#include "DecoderState.h"

#include "Crc32.h"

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
    if (percent > 100)
        percent = 100;
    if (percent == lastPercent)
        return;
    lastPercent = static_cast<int32_t>(percent);
    if (abortKey != 0 && ui)
        aborted = ui->IsKeyDown(abortKey);
}

void DecoderState::RefillInput()
{
    inputPos = 0;
    if (inputLoaded - inputSize > 2) {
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

bool DecoderState::FlushWindow(int32_t n)
{
    const bool written = output->Write(window, n);
    crc = Crc32Update(crc, window, static_cast<size_t>(n));
    if (written && report) {
        reportRecord->Status = RepEntryWrite;
        report(n, reportRecord);
    }
    return written;
}
