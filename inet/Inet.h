#pragma once
// Our stand-in for the Internet Transfer control: HTTP page fetches and
// package downloads over WinINet, with the operations the main window uses.
//
// OpenURL blocks the calling thread until the whole page is there. Execute
// returns at once: a worker thread of the control sends the request and
// receives the whole response, then hands it to the UI thread through the
// poster the window gave the control. There the response becomes the
// control's current one and StateChanged announces it: icResponseCompleted
// when a response came (whatever its status), icError when none did.
// GetHeader and GetChunk then read that response on the UI thread. The worker
// shares nothing with the control but the transfer, which the control cancels
// when it goes: the request is closed and nothing more is posted.
//
// Every request has limits (TransferLimits): a deadline for the whole of it,
// and a least number of bytes that must arrive in each stretch of time. A
// server that answers slowly, a byte now and then, cannot hold a request past
// them: the one who waits (the caller of OpenURL, or a watcher thread of
// Execute) gives the request up, closes it, and reports which limit it broke
// and how much had arrived; OpenURL raises that, Execute announces icError
// with it in ResponseInfo. The per-call time-out (RequestTimeout) still ends
// a connection that goes silent sooner.
//
// Bodies are held in memory up to a fixed limit: a response that announces
// more, or sends more, is cut there and marked incomplete, never buffered
// without bound.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How long a request may take and how slowly it may come. It is given up
// once deadlineMs have passed since it began, or when fewer than minBytes of
// the body arrived in a stretch of windowMs; the wait for the response's head
// counts as such a stretch with nothing arrived.
struct TransferLimits {
    uint32_t deadlineMs;
    uint32_t windowMs;
    uint32_t minBytes;
};

class InetTransfer;

class TInet {
public:
    // The control's own default, in seconds.
    static constexpr int32_t kDefaultRequestTimeout = 60;
    // The largest page OpenURL returns and the largest body Execute keeps.
    static constexpr uint32_t kMaxPageBytes = 1u << 20;
    static constexpr uint32_t kMaxBodyBytes = 64u << 20;
    // Pages (the update checks' name pages, the signed statements) are
    // fetched on the UI thread, before the main window shows: the program's
    // name page, its one retry and the engine's take at most 24 s together.
    // A page's head is due within 5 s, and 1 KiB of it in every 5 s after.
    static constexpr TransferLimits kPageLimits{8000, 5000, 1024};
    // A package body: 64 KiB at least in every 30 s (about 2 KiB/s), and an
    // hour for the whole, in which a package of kMaxBodyBytes needs 18 KiB/s.
    static constexpr TransferLimits kBodyLimits{3600 * 1000, 30 * 1000, 64 * 1024};

    // StateChanged values.
    static constexpr int16_t icError = 11;
    static constexpr int16_t icResponseCompleted = 12;

    using TInetStateChanged = std::function<void(TInet& sender, int16_t state)>;
    // Runs a callable on the UI thread; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;

    TInet();
    ~TInet();
    TInet(const TInet&) = delete;
    TInet& operator=(const TInet&) = delete;

    void SetPoster(Poster post) { m_post = std::move(post); }
    TInetStateChanged OnStateChanged;

    // Applied to connecting, sending and each receive call: the longest
    // silence of a connection; 0 or less sets none. The request's limits
    // apply all the same.
    int32_t RequestTimeout() const { return m_requestTimeout; }
    void SetRequestTimeout(int32_t seconds) { m_requestTimeout = seconds; }
    // The limits of OpenURL's page fetches and of Execute's requests.
    void SetLimits(const TransferLimits& page, const TransferLimits& body)
    {
        m_pageLimits = page;
        m_bodyLimits = body;
    }

    // The page's bytes. dataType 0 (text) is the only one offered. Throws
    // OzError when the page cannot be fetched, answers with an error status,
    // is larger than kMaxPageBytes or breaks the page limits.
    std::string OpenURL(const std::string& url, int dataType = 0);

    // Sends the request in the background; only "GET" is offered. The
    // request headers, CRLF-separated lines ("Range: bytes=100-"), go with it;
    // with delayMs it is sent only after that pause, during which the control
    // is executing and its going cancels it. Throws OzError when a request is
    // still outstanding or the control has no poster.
    void Execute(const std::string& url, const std::string& operation, const std::string& requestHeaders = {},
        uint32_t delayMs = 0);
    bool StillExecuting() const { return m_executing; }

    // Of the current response: the value of the named header (case does not
    // matter), empty when it is missing; with an empty name all headers.
    std::string GetHeader(const std::string& name = "") const;
    // The next bytes of the body, at most size of them (dataType 1, bytes);
    // empty when nothing is left.
    std::vector<uint8_t> GetChunk(int32_t& size, int dataType = 1);
    // The status code of the current response (0 when there is none).
    uint32_t ResponseCode() const { return m_response.status; }
    // Why the current request got no response, or why its body is incomplete;
    // empty when the body arrived whole.
    const std::string& ResponseInfo() const { return m_response.problem; }

    struct Response {
        uint32_t status = 0;
        std::string headers; // the raw header lines, CRLF-separated
        std::vector<uint8_t> body;
        std::string problem;
    };

private:
    void Complete(Response response, int16_t state);

    Poster m_post;
    int32_t m_requestTimeout = kDefaultRequestTimeout;
    TransferLimits m_pageLimits = kPageLimits;
    TransferLimits m_bodyLimits = kBodyLimits;
    bool m_executing = false;
    Response m_response;
    size_t m_read = 0;
    std::shared_ptr<InetTransfer> m_transfer;
    // Owned by the control; a callable posted by a worker checks it before
    // touching the control, which may have gone in the meantime.
    std::shared_ptr<TInet*> m_alive;
};
