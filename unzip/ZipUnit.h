#pragma once
// The unit-wide state of the ZIP extraction: the one report record, the
// current report routine, the single-entry extraction state and the decoder
// state. Only one extraction may use it at a time (ZipBusy otherwise).
#include "DecoderState.h"
#include "ziptypes.h"

struct ZipUnit {
    TZipReport report{};
    TReportRoutine currentReport = nullptr; // receives RepEntryWrite; none between runs
    // An ExtractArchive run is on the stack. Cleared on every way out, exceptions included.
    bool runActive = false;
    // ExtractEntry's busy flag. An exception thrown through an extraction (by
    // a report routine or a message handler) leaves it set; ExtractEntry takes
    // it as stale once no message was dispatched for 30 seconds.
    bool busy = false;
    // ExtractEntry calls actually on the stack: a nested call is refused
    // however old the last dispatch is, since it would share their state.
    int32_t liveEntries = 0;
    ZipUi* ui = nullptr; // the system's unless a test put its own
    DecoderState decoder; // its lastDispatch is read by the busy rule
    uint8_t window[DecodeBufferSize] = {};
};

ZipUnit& TheZipUnit();
// Test seam: replaces the message pump, the key poll and the clock (none
// restores the system's); returns the previous one.
ZipUi* SetZipUi(ZipUi* ui);
