#include "TestHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

struct WinsockUser {
    WinsockUser()
    {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSAStartup failed");
    }
    ~WinsockUser() { WSACleanup(); }
};

void SendAll(SOCKET socket, const std::string& bytes)
{
    // send may take only part of the bytes, so the loop continues from the first unsent one. An
    // error, such as a client that hung up early, ends the sending without a report.
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

struct Request {
    std::string path; // of "GET /path HTTP/1.1"
    std::string range, ifRange; // the headers' values
};

// The value of a header line of the request's head, empty when there is none.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    const size_t found = head.find("\r\n" + name + ":");
    if (found == std::string::npos)
        return {};
    const size_t start = head.find_first_not_of(' ', found + 3 + name.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

// The request, once its head has arrived.
Request ReadRequest(SOCKET client)
{
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ');
    const size_t end = request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return {
        request.substr(start + 1, end - start - 1), HeaderValue(request, "Range"), HeaderValue(request, "If-Range")};
}

// A reply that honours ranges, turned into the 206 of the part asked for.
void AnswerRange(const Request& request, TestReply& reply)
{
    constexpr char kUnit[] = "bytes=";
    if (!reply.ranges || request.range.rfind(kUnit, 0) != 0 || request.range.back() != '-'
        || (!request.ifRange.empty() && request.ifRange != reply.etag))
        return;
    const size_t from = std::stoul(request.range.substr(sizeof kUnit - 1));
    if (from >= reply.body.size())
        return;
    reply.status = 206;
    reply.contentRange = "bytes " + std::to_string(from) + "-" + std::to_string(reply.body.size() - 1) + "/"
        + std::to_string(reply.body.size());
    reply.body.erase(0, from);
}

std::string Head(const TestReply& reply)
{
    std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
    if (!reply.etag.empty())
        head += "ETag: " + reply.etag + "\r\n";
    if (!reply.contentRange.empty())
        head += "Content-Range: " + reply.contentRange + "\r\n";
    if (reply.contentLength != -2) {
        const long long length
            = reply.contentLength == -1 ? static_cast<long long>(reply.body.size()) : reply.contentLength;
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    return head + "Content-Type: application/octet-stream\r\n\r\n";
}

} // namespace

TestHttpServer::TestHttpServer(uint16_t port, const char* address)
    : m_address(address)
{
    static WinsockUser winsock;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw std::runtime_error("socket failed");
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = inet_addr(address);
    socketAddress.sin_port = htons(port);
    int size = sizeof socketAddress;
    if (bind(listener, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0
        || listen(listener, 16) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&socketAddress), &size) != 0) {
        closesocket(listener);
        throw std::runtime_error("cannot listen on " + m_address + ":" + std::to_string(port));
    }
    m_listener = listener;
    m_port = ntohs(socketAddress.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    closesocket(m_listener);
    m_thread.join();
    for (std::thread& answering : m_answering)
        answering.join();
    for (uintptr_t held : m_held)
        closesocket(held);
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return "http://" + m_address + ":" + std::to_string(m_port) + path;
}

void TestHttpServer::Set(const std::string& path, TestReply reply)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies[path] = std::move(reply);
}

void TestHttpServer::Remove(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies.erase(path);
}

std::vector<std::string> TestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<std::string> TestHttpServer::RangesAsked(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> ranges;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i] == path)
            ranges.push_back(m_ranges[i]);
    }
    return ranges;
}

size_t TestHttpServer::Held() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held.size();
}

void TestHttpServer::Serve()
{
    while (!m_stopping) {
        const SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue; // the listener was closed: m_stopping ends the loop
        // A client that connects and sends nothing (a browser opens spare
        // connections) must hold up neither the others nor the server's end.
        DWORD timeout = 5000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::lock_guard<std::mutex> guard(m_lock);
        m_answering.emplace_back([this, client] { Answer(client); });
    }
}

void TestHttpServer::Answer(uintptr_t client)
{
    const Request request = ReadRequest(client);
    const std::string& path = request.path;
    TestReply reply;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(path);
        m_ranges.push_back(request.range);
        const auto found = m_replies.find(path);
        if (found == m_replies.end())
            reply = TestReply{404, "<html>Not found</html>"};
        else
            reply = found->second;
        if (reply.cutAnswers >= 0 && m_answers[path]++ >= reply.cutAnswers)
            reply.sendBytes = -1;
        AnswerRange(request, reply);
        if (reply.silent) {
            m_held.push_back(client);
            return;
        }
    }
    const std::string head = Head(reply);
    const size_t sent
        = reply.sendBytes >= 0 ? std::min(static_cast<size_t>(reply.sendBytes), reply.body.size()) : reply.body.size();
    if (reply.dribbleMs > 0 && reply.dribbleHead) {
        Dribble(client, head + reply.body, reply.dribbleMs);
    } else {
        SendAll(client, head + reply.body.substr(0, sent));
        if (reply.dribbleMs > 0) {
            Dribble(client, reply.body.substr(sent), reply.dribbleMs);
        } else if (reply.stall) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_held.push_back(client);
            return;
        }
    }
    shutdown(client, SD_SEND);
    closesocket(client);
}

void TestHttpServer::Dribble(uintptr_t client, const std::string& bytes, int dribbleMs)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            std::unique_lock<std::mutex> guard(m_lock);
            if (m_stopped.wait_for(guard, std::chrono::milliseconds(dribbleMs), [this] { return m_stopping.load(); }))
                return;
        }
        if (send(client, bytes.data() + i, 1, 0) != 1)
            return;
    }
}
