#pragma once
// The main window's Internet Transfer control. So far it keeps only its
// request time-out, which the window stores between runs.
#include <cstdint>

class TInet {
public:
    // The control's own default, in seconds.
    static constexpr int32_t kDefaultRequestTimeout = 60;

    int32_t RequestTimeout() const { return m_requestTimeout; }
    void SetRequestTimeout(int32_t seconds) { m_requestTimeout = seconds; }

private:
    int32_t m_requestTimeout = kDefaultRequestTimeout;
};
