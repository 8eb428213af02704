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
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// The path of "GET /path HTTP/1.1", once the request's header has arrived.
std::string ReadRequestPath(SOCKET client)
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
    return request.substr(start + 1, end - start - 1);
}

std::string Head(const TestReply& reply)
{
    std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
    if (reply.contentLength != -2) {
        const long long length
            = reply.contentLength == -1 ? static_cast<long long>(reply.body.size()) : reply.contentLength;
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    return head + "Content-Type: application/octet-stream\r\n\r\n";
}

} // namespace

TestHttpServer::TestHttpServer(uint16_t port)
{
    static WinsockUser winsock;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw std::runtime_error("socket failed");
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closesocket(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    m_listener = listener;
    m_port = ntohs(address.sin_port);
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
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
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
    const std::string path = ReadRequestPath(client);
    TestReply reply;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(path);
        const auto found = m_replies.find(path);
        if (found == m_replies.end())
            reply = TestReply{404, "<html>Not found</html>"};
        else
            reply = found->second;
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
