// Method 0: the entry's data is the file's content. It goes from the archive
// straight into the window in pieces of up to WindowSize bytes, past the
// input buffer and the bit reader.
#include "DecoderState.h"

#include <algorithm>

int32_t CopyStored(DecoderState& state)
{
    while (state.inputLoaded < state.inputSize && !state.aborted) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(state.inputSize - state.inputLoaded, WindowSize));
        if (state.input->Read(state.window, chunk) != chunk)
            return ZipReadError;
        if (!state.FlushWindow(chunk))
            return ZipWriteError;
        state.inputLoaded += chunk;
        state.PumpMessages();
        state.CheckProgress();
    }
    return state.aborted ? ZipAborted : ZipOk;
}
