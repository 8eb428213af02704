#include "Inet.h"

#include "Handles.h"
#include "OzError.h"
#include "Text.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace {

struct InternetRelease {
    static HINTERNET Invalid() { return nullptr; }
    void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = UniqueHandle<HINTERNET, InternetRelease>;

// WinINet's own codes (12001 and up) have their texts in wininet.dll, not in
// the system's message table.
std::string InternetErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE
            | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (
        !text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "Internet error " + std::to_string(code) : Narrow(text);
}

// The time-out in milliseconds as WinINet takes it; 0 or less waits without limit.
DWORD TimeoutMilliseconds(int32_t seconds)
{
    if (seconds <= 0)
        return INFINITE;
    return static_cast<DWORD>(std::min<int64_t>(int64_t{seconds} * 1000, INFINITE - 1));
}

// Where a fetch keeps its request handle, and whether it may still use it.
// A page fetch keeps its own; a background request keeps it in its transfer,
// which the control can cancel from its thread at any time.
class RequestSlot {
public:
    virtual ~RequestSlot() = default;
    // Takes the request over; false (and the request closed) when cancelled.
    virtual bool Adopt(InternetHandle request) = 0;
    // The request for the next blocking call, which a cancel ends by closing
    // it; null once cancelled.
    virtual HINTERNET Get() = 0;
    // Runs quick calls on the request where a cancel cannot close it
    // meanwhile; false, without running them, once cancelled.
    virtual bool Use(const std::function<void(HINTERNET)>& calls) = 0;
    // Closes the request, before its connection goes.
    virtual void Close() = 0;
};

class OwnRequest : public RequestSlot {
public:
    bool Adopt(InternetHandle request) override
    {
        m_request = std::move(request);
        return true;
    }
    HINTERNET Get() override { return m_request.Get(); }
    bool Use(const std::function<void(HINTERNET)>& calls) override
    {
        calls(m_request.Get());
        return true;
    }
    void Close() override { m_request.Reset(); }

private:
    InternetHandle m_request;
};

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

constexpr char kCancelled[] = "The request was cancelled";

// Reads the body into response.body, at most limit bytes. Returns false when
// the connection failed, the request was cancelled or the body ran past the
// limit (response.problem says which).
bool ReadBody(RequestSlot& request, uint32_t limit, TInet::Response& response)
{
    char buffer[16384];
    for (;;) {
        const HINTERNET handle = request.Get();
        if (handle == nullptr) {
            response.problem = kCancelled;
            return false;
        }
        DWORD got = 0;
        if (!InternetReadFile(handle, buffer, sizeof buffer, &got)) {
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
// limit bytes of body, keeping the request in the slot. A response whose body
// is cut short of its announced length or of the limit keeps what arrived,
// with the reason in problem. Returns false when no response came at all.
bool Fetch(HINTERNET session, const std::string& url, int32_t timeoutSeconds, uint32_t limit, RequestSlot& slot,
    TInet::Response& response)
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
        RequestSlot& slot;
        ~CloseRequest() { slot.Close(); }
    } closeRequest{slot};
    InternetHandle opened;
    if (connection)
        opened.Reset(
            HttpOpenRequestW(connection.Get(), L"GET", parts.path.c_str(), nullptr, nullptr, nullptr, kFlags, 0));
    if (!opened) {
        response.problem = InternetErrorText(GetLastError());
        return false;
    }
    // WinINet takes the send and receive time-outs of a request from the
    // request handle itself. A cancel closes the request: the blocking call
    // on it ends, and the slot gives no handle for a further one.
    const bool adopted = slot.Adopt(std::move(opened))
        && slot.Use([timeoutSeconds](HINTERNET request) { SetTimeouts(request, timeoutSeconds); });
    const HINTERNET sending = adopted ? slot.Get() : nullptr;
    if (sending == nullptr) {
        response.problem = kCancelled;
        return false;
    }
    if (!HttpSendRequestW(sending, nullptr, 0, nullptr, 0)) {
        response.problem = InternetErrorText(GetLastError());
        return false;
    }
    bool found = false;
    DWORD announced = 0;
    const bool answered = slot.Use([&](HINTERNET request) {
        response.status = QueryNumber(request, HTTP_QUERY_STATUS_CODE, found);
        response.headers = RawHeaders(request);
        announced = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, found);
    });
    if (!answered) {
        response.problem = kCancelled;
        return false;
    }
    if (found && announced > limit) {
        response.problem = "The response is larger than " + std::to_string(limit) + " bytes";
        return true;
    }
    if (ReadBody(slot, limit, response) && found && response.body.size() < announced)
        response.problem = "The connection ended after " + std::to_string(response.body.size()) + " of "
            + std::to_string(announced) + " bytes";
    return true;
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

// A background request, shared by the control and its worker. The worker
// owns its session and connection; the request handle and the poster are the
// transfer's, and both are used only under its lock and only until the
// transfer is cancelled. The control cancels when it goes: the poster is
// dropped with whatever it refers to, and the request handle closed, which
// makes WinINet end the call the worker is blocked in; from then on the worker
// gets no handle for another call and posts nothing.
class TInet::Transfer : public RequestSlot {
public:
    explicit Transfer(Poster post)
        : m_post(std::move(post))
    { }

    bool Adopt(InternetHandle request) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_cancelled)
            return false;
        m_request = std::move(request);
        return true;
    }
    HINTERNET Get() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cancelled ? nullptr : m_request.Get();
    }
    bool Use(const std::function<void(HINTERNET)>& calls) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_cancelled)
            return false;
        calls(m_request.Get());
        return true;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_request.Reset();
    }
    // Hands a callable to the control's thread, unless cancelled.
    void Post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_cancelled)
            m_post(std::move(call));
    }
    void Cancel()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_cancelled = true;
        m_post = nullptr;
        m_request.Reset();
    }

private:
    std::mutex m_lock;
    bool m_cancelled = false;
    Poster m_post;
    InternetHandle m_request;
};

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
    InternetHandle session = OpenSession(m_requestTimeout);
    Response response;
    OwnRequest request;
    if (!Fetch(session.Get(), url, m_requestTimeout, kMaxPageBytes, request, response))
        throw OzError("Cannot fetch " + url + ": " + response.problem);
    if (response.status >= 400)
        throw OzError("Cannot fetch " + url + ": the server answered " + std::to_string(response.status));
    if (!response.problem.empty())
        throw OzError("Cannot fetch " + url + ": " + response.problem);
    return std::string(response.body.begin(), response.body.end());
}

void TInet::Execute(const std::string& url, const std::string& operation)
{
    if (m_executing)
        throw OzError("Still executing last request");
    if (operation != "GET")
        throw OzError("Unsupported operation: " + operation);
    if (!m_post)
        throw OzError("The transfer control has no window to report to");

    InternetHandle opened = OpenSession(m_requestTimeout);
    auto transfer = std::make_shared<Transfer>(m_post);
    m_transfer = transfer;
    m_executing = true;
    std::weak_ptr<TInet*> alive = m_alive;
    // The worker holds the transfer and its own session, nothing of the
    // control's: what it posts finds the control through alive, if it is
    // still there when the callable runs.
    std::thread([transfer, session = std::move(opened), url, timeout = m_requestTimeout, alive] {
        Response response;
        const bool answered = Fetch(session.Get(), url, timeout, kMaxBodyBytes, *transfer, response);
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
