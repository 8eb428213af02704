#include "Inet.h"

#include "Handles.h"
#include "OzError.h"
#include "Text.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// WinINet's own codes (12001 and up) have their texts in wininet.dll, not in
// the system's message table.
std::string InternetErrorText(DWORD code)
{
    return LibraryErrorText(L"wininet.dll", code, "Internet");
}

constexpr char kCancelled[] = "The request was cancelled";

std::string SecondsText(uint32_t milliseconds)
{
    const std::string whole = std::to_string(milliseconds / 1000);
    return (milliseconds % 1000 == 0 ? whole : whole + "." + std::to_string(milliseconds % 1000 / 100)) + " s";
}

} // namespace

// A request, shared by the fetch thread that runs it, the one who waits for
// it and (for Execute) the control. The fetch thread owns its session and
// connection; the request handle, the counts of what arrived, the outcome and
// the poster are the transfer's, used only under its lock. A request given up
// (a limit broken) or cancelled (the control gone) has its handle closed,
// which makes WinINet end the call the fetch thread is blocked in (Wine ends
// a read of the body so, not the wait for the head, which then lasts as long
// as the connection: the waiter does not wait for it); from then on that
// thread gets no handle for another call and its outcome is dropped.
// A cancel also drops the poster with whatever it refers to: nothing more is
// posted.
class InetTransfer {
public:
    explicit InetTransfer(TInet::Poster post = nullptr)
        : m_post(std::move(post))
    { }

    // The fetch thread's side.

    // Takes the request over; false (and the request closed) once given up.
    bool Adopt(InternetHandle request)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Ended())
            return false;
        m_request = std::move(request);
        return true;
    }
    // The request for the next blocking call, which giving up ends by
    // closing it; null once given up.
    HINTERNET Get()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return Ended() ? nullptr : m_request.Get();
    }
    // Runs quick calls on the request where giving up cannot close it
    // meanwhile; false, without running them, once given up.
    bool Use(const std::function<void(HINTERNET)>& calls)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (Ended())
            return false;
        calls(m_request.Get());
        return true;
    }
    // Closes the request, before its connection goes.
    void Close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_request.Reset();
    }
    // The response's head has come, announcing a body of that many bytes (-1: not said).
    void HeadArrived(int64_t announced)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_headArrived = true;
        m_announced = announced;
    }
    // So many bytes of the body have come.
    void Arrived(size_t bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrived = bytes;
    }
    void Finish(TInet::Response response, bool answered)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_response = std::move(response);
            m_answered = answered;
            m_finished = true;
        }
        m_change.notify_all();
    }

    // The waiting side.

    // Waits for the fetch's end within the limits, and gives the request up
    // when it breaks one. Returns whether a response came (then in response);
    // without one, response.problem says why.
    bool Await(const TransferLimits& limits, TInet::Response& response)
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> guard(m_lock);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.deadlineMs);
        Clock::time_point windowEnd = Clock::now() + std::chrono::milliseconds(limits.windowMs);
        size_t windowStart = 0; // the bytes that had come when the stretch began
        for (;;) {
            if (m_change.wait_until(guard, std::min(deadline, windowEnd), [this] { return m_finished || m_cancelled; }))
                break;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return GiveUp(
                    "given up past its deadline of " + SecondsText(limits.deadlineMs) + ArrivedText(), response);
            if (now >= windowEnd) {
                if (m_arrived - windowStart < limits.minBytes)
                    return GiveUp(m_headArrived ? "given up as too slow: fewer than " + std::to_string(limits.minBytes)
                                + " bytes came in " + SecondsText(limits.windowMs) + ArrivedText()
                                                : "given up: no answer came in " + SecondsText(limits.windowMs),
                        response);
                windowStart = m_arrived;
                windowEnd = now + std::chrono::milliseconds(limits.windowMs);
            }
        }
        if (m_cancelled) {
            response.problem = kCancelled;
            return false;
        }
        response = std::move(m_response);
        return m_answered;
    }

    // The control's side.

    // Hands a callable to the control's thread, unless cancelled.
    void Post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_cancelled)
            m_post(std::move(call));
    }
    // Waits the pause out; false when the control went meanwhile.
    bool Pause(uint32_t milliseconds)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return !m_change.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_cancelled; });
    }
    void Cancel()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_cancelled = true;
            m_post = nullptr;
            m_request.Reset();
        }
        m_change.notify_all();
    }

private:
    bool Ended() const { return m_cancelled || m_givenUp; }
    // Under the lock.
    bool GiveUp(const std::string& why, TInet::Response& response)
    {
        m_givenUp = true;
        m_request.Reset();
        response = {};
        response.problem = why;
        return false;
    }
    // ", with 1012 of 48213 bytes arrived", under the lock.
    std::string ArrivedText() const
    {
        if (!m_headArrived)
            return ", before any answer";
        return ", with " + std::to_string(m_arrived)
            + (m_announced >= 0 ? " of " + std::to_string(m_announced) : std::string()) + " bytes arrived";
    }

    std::mutex m_lock;
    std::condition_variable m_change;
    bool m_cancelled = false;
    bool m_givenUp = false;
    TInet::Poster m_post;
    InternetHandle m_request;
    bool m_headArrived = false;
    int64_t m_announced = -1;
    size_t m_arrived = 0;
    bool m_finished = false;
    bool m_answered = false;
    TInet::Response m_response;
};

namespace {

// The time-out in milliseconds as WinINet takes it; 0 or less waits without limit.
DWORD TimeoutMilliseconds(int32_t seconds)
{
    if (seconds <= 0)
        return INFINITE;
    return static_cast<DWORD>(std::min<int64_t>(int64_t{seconds} * 1000, INFINITE - 1));
}

DWORD QueryNumber(HINTERNET request, DWORD query, bool& found)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    found = HttpQueryInfoW(request, query | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr) != FALSE;
    return value;
}

std::string RawHeaders(HINTERNET request)
{
    DWORD size = 0;
    HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    if (size == 0)
        return {};
    std::wstring headers(size / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size, nullptr))
        return {};
    headers.resize(size / sizeof(wchar_t));
    return Narrow(headers);
}

// Reads the body into response.body, at most limit bytes, counting it in the
// transfer as it comes. Returns false when the connection failed, the request
// was given up or the body ran past the limit (response.problem says which).
bool ReadBody(InetTransfer& transfer, uint32_t limit, TInet::Response& response)
{
    char buffer[16384];
    for (;;) {
        const HINTERNET handle = transfer.Get();
        if (handle == nullptr) {
            response.problem = kCancelled;
            return false;
        }
        // What has come is taken at once, so that the count the limits watch
        // follows the bytes as they arrive.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(handle, &available, 0, 0)) {
            response.problem = InternetErrorText(GetLastError());
            return false;
        }
        DWORD got = 0;
        if (available > 0 && !InternetReadFile(handle, buffer, std::min<DWORD>(available, sizeof buffer), &got)) {
            response.problem = InternetErrorText(GetLastError());
            return false;
        }
        if (got == 0)
            return true;
        if (response.body.size() + got > limit) {
            response.problem = "The response is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        response.body.insert(response.body.end(), buffer, buffer + got);
        transfer.Arrived(response.body.size());
    }
}

void SetTimeouts(HINTERNET handle, int32_t seconds)
{
    DWORD timeout = TimeoutMilliseconds(seconds);
    for (DWORD option :
        {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(handle, option, &timeout, sizeof timeout);
}

InternetHandle OpenSession(int32_t timeoutSeconds)
{
    InternetHandle session(InternetOpenW(L"Ozvik", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        throw OzError(InternetErrorText(GetLastError()));
    SetTimeouts(session.Get(), timeoutSeconds);
    return session;
}

struct UrlParts {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; // with the query
};

// Only http: the control speaks nothing else, and a redirect or a page must
// not turn a request into a file or ftp access.
bool CrackHttpUrl(const std::string& url, UrlParts& parts)
{
    const std::wstring wide = Widen(url);
    wchar_t host[256] = {};
    std::wstring path(wide.size() + 1, L'\0');
    std::wstring extra(wide.size() + 1, L'\0');
    URL_COMPONENTSW components{};
    components.dwStructSize = sizeof components;
    components.lpszHostName = host;
    components.dwHostNameLength = 256;
    components.lpszUrlPath = path.data();
    components.dwUrlPathLength = static_cast<DWORD>(path.size());
    components.lpszExtraInfo = extra.data();
    components.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &components)
        || components.nScheme != INTERNET_SCHEME_HTTP || components.dwHostNameLength == 0)
        return false;
    parts.host.assign(host, components.dwHostNameLength);
    parts.port = components.nPort;
    parts.path = path.substr(0, components.dwUrlPathLength) + extra.substr(0, components.dwExtraInfoLength);
    if (parts.path.empty())
        parts.path = L"/";
    return true;
}

// Sends a GET for url on the session and reads the whole response, at most
// limit bytes of body, keeping the request in the transfer. A response whose body
// is cut short of its announced length or of the limit keeps what arrived,
// with the reason in problem. Returns false when no response came at all.
bool Fetch(HINTERNET session, const std::string& url, const std::string& requestHeaders, int32_t timeoutSeconds,
    uint32_t limit, InetTransfer& transfer, TInet::Response& response)
{
    // Every fetch goes to the server: an update check must never be answered
    // from a cache, and packages are not kept in one.
    constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE
        | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    UrlParts parts;
    if (!CrackHttpUrl(url, parts)) {
        response.problem = "Not an http address: " + url;
        return false;
    }
    InternetHandle connection(
        InternetConnectW(session, parts.host.c_str(), parts.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    // The request goes before its connection, on every way out.
    struct CloseRequest {
        InetTransfer& transfer;
        ~CloseRequest() { transfer.Close(); }
    } closeRequest{transfer};
    InternetHandle opened;
    if (connection)
        opened.Reset(
            HttpOpenRequestW(connection.Get(), L"GET", parts.path.c_str(), nullptr, nullptr, nullptr, kFlags, 0));
    if (!opened) {
        response.problem = InternetErrorText(GetLastError());
        return false;
    }
    // WinINet takes the send and receive time-outs of a request from the
    // request handle itself. Giving the request up closes it: the blocking
    // call on it ends, and the transfer gives no handle for a further one.
    const bool adopted = transfer.Adopt(std::move(opened))
        && transfer.Use([timeoutSeconds](HINTERNET request) { SetTimeouts(request, timeoutSeconds); });
    const HINTERNET sending = adopted ? transfer.Get() : nullptr;
    if (sending == nullptr) {
        response.problem = kCancelled;
        return false;
    }
    const std::wstring headers = Widen(requestHeaders);
    if (!HttpSendRequestW(
            sending, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0)) {
        response.problem = InternetErrorText(GetLastError());
        return false;
    }
    bool found = false;
    DWORD announced = 0;
    const bool answered = transfer.Use([&](HINTERNET request) {
        response.status = QueryNumber(request, HTTP_QUERY_STATUS_CODE, found);
        response.headers = RawHeaders(request);
        announced = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, found);
    });
    if (!answered) {
        response.problem = kCancelled;
        return false;
    }
    transfer.HeadArrived(found ? static_cast<int64_t>(announced) : -1);
    if (found && announced > limit) {
        response.problem = "The response is larger than " + std::to_string(limit) + " bytes";
        return true;
    }
    if (ReadBody(transfer, limit, response) && found && response.body.size() < announced)
        response.problem = "The connection ended after " + std::to_string(response.body.size()) + " of "
            + std::to_string(announced) + " bytes";
    return true;
}

// Runs the fetch of url on a thread of its own, which owns the session, and
// waits for it within the limits. Returns whether a response came; a request
// given up has none, and response.problem names the limit and what had come.
bool FetchWithin(InternetHandle session, const std::string& url, const std::string& requestHeaders,
    int32_t timeoutSeconds, uint32_t limit, const TransferLimits& limits, const std::shared_ptr<InetTransfer>& transfer,
    TInet::Response& response)
{
    std::thread([transfer, session = std::move(session), url, requestHeaders, timeoutSeconds, limit] {
        TInet::Response fetched;
        const bool answered = Fetch(session.Get(), url, requestHeaders, timeoutSeconds, limit, *transfer, fetched);
        transfer->Finish(std::move(fetched), answered);
    }).detach();
    return transfer->Await(limits, response);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

TInet::TInet()
    : m_alive(std::make_shared<TInet*>(this))
{ }

TInet::~TInet()
{
    if (m_transfer)
        m_transfer->Cancel();
}

std::string TInet::OpenURL(const std::string& url, int dataType)
{
    if (dataType != 0)
        throw OzError("Only text pages can be fetched");
    Response response;
    if (!FetchWithin(OpenSession(m_requestTimeout), url, {}, m_requestTimeout, kMaxPageBytes, m_pageLimits,
            std::make_shared<InetTransfer>(), response))
        throw OzError("Cannot fetch " + url + ": " + response.problem);
    if (response.status >= 400)
        throw OzError("Cannot fetch " + url + ": the server answered " + std::to_string(response.status));
    if (!response.problem.empty())
        throw OzError("Cannot fetch " + url + ": " + response.problem);
    return std::string(response.body.begin(), response.body.end());
}

void TInet::Execute(
    const std::string& url, const std::string& operation, const std::string& requestHeaders, uint32_t delayMs)
{
    if (m_executing)
        throw OzError("Still executing last request");
    if (operation != "GET")
        throw OzError("Unsupported operation: " + operation);
    if (!m_post)
        throw OzError("The transfer control has no window to report to");

    InternetHandle opened = OpenSession(m_requestTimeout);
    auto transfer = std::make_shared<InetTransfer>(m_post);
    m_transfer = transfer;
    m_executing = true;
    std::weak_ptr<TInet*> alive = m_alive;
    // The watcher holds the transfer, nothing of the control's: it waits for
    // the fetch within the limits, and what it posts finds the control
    // through alive, if it is still there when the callable runs.
    std::thread([transfer, session = std::move(opened), url, requestHeaders, delayMs, timeout = m_requestTimeout,
                    limits = m_bodyLimits, alive]() mutable {
        if (!transfer->Pause(delayMs))
            return;
        Response response;
        const bool answered
            = FetchWithin(std::move(session), url, requestHeaders, timeout, kMaxBodyBytes, limits, transfer, response);
        transfer->Post([alive, response = std::move(response), answered]() mutable {
            if (auto control = alive.lock())
                (*control)->Complete(std::move(response), answered ? icResponseCompleted : icError);
        });
    }).detach();
}

void TInet::Complete(Response response, int16_t state)
{
    m_transfer.reset();
    m_executing = false;
    m_response = std::move(response);
    m_read = 0;
    if (OnStateChanged)
        OnStateChanged(*this, state);
}

std::string TInet::GetHeader(const std::string& name) const
{
    if (name.empty())
        return m_response.headers;
    size_t start = 0;
    while (start < m_response.headers.size()) {
        size_t end = m_response.headers.find("\r\n", start);
        if (end == std::string::npos)
            end = m_response.headers.size();
        const std::string line = m_response.headers.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(Trimmed(line.substr(0, colon)), name))
            return Trimmed(line.substr(colon + 1));
        start = end + 2;
    }
    return {};
}

std::vector<uint8_t> TInet::GetChunk(int32_t& size, int dataType)
{
    if (dataType != 1)
        throw OzError("Only byte chunks can be read");
    const size_t left = m_response.body.size() - m_read;
    const size_t take = size <= 0 ? 0 : std::min(left, static_cast<size_t>(size));
    const auto from = m_response.body.begin() + static_cast<ptrdiff_t>(m_read);
    m_read += take;
    return std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(take));
}
