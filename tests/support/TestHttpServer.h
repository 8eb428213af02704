#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the tests of the Windows build: it
// answers each path with a reply the test scripts, including the broken ones
// a real server or an attacker may send (a body cut short, a length that lies,
// no answer at all, a body that stalls or dribbles), and records the paths it
// was asked for.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestReply {
    int status = 200;
    std::string body;
    // The Content-Length sent: -1 for the body's size, -2 for none.
    long long contentLength = -1;
    // Bytes of the body sent before the connection is closed; -1 for all.
    long long sendBytes = -1;
    // Keep the connection open without answering (until the server stops).
    bool silent = false;
    // After the head and sendBytes of the body, keep the connection open
    // without sending more (until the server stops): a transfer that stalls
    // mid-body.
    bool stall = false;
    // After the head and sendBytes of the body, send the rest of the body one
    // byte every dribbleMs (until the server stops); with dribbleHead the
    // head too, from its first byte. 0: no dribble.
    int dribbleMs = 0;
    bool dribbleHead = false;
    // sendBytes cuts only the first so many answers of the path; -1: every one.
    int cutAnswers = -1;
    // Sent as the ETag header when not empty.
    std::string etag = {};
    // A request "Range: bytes=N-" (with no If-Range, or one that names the
    // etag) is answered 206 with the body from N and its Content-Range.
    bool ranges = false;
    // Sent as the Content-Range header when not empty (set for a range answered).
    std::string contentRange = {};
};

class TestHttpServer {
public:
    // port 0 picks a free one; address is a loopback address (127.0.0.2 serves a second host).
    explicit TestHttpServer(uint16_t port = 0, const char* address = "127.0.0.1");
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path) const;

    // Paths without a reply are answered 404.
    void Set(const std::string& path, TestReply reply);
    void Remove(const std::string& path);
    // The request paths in the order they came.
    std::vector<std::string> Requests() const;
    // The Range header of each request for the path, in order; empty where it had none.
    std::vector<std::string> RangesAsked(const std::string& path) const;
    // The connections kept open, silent or stalled, so far.
    size_t Held() const;

private:
    void Serve();
    void Answer(uintptr_t client);
    // Sends the bytes one at a time, dribbleMs apart, until the server stops
    // or the client goes.
    void Dribble(uintptr_t client, const std::string& bytes, int dribbleMs);

    uintptr_t m_listener;
    uint16_t m_port = 0;
    std::string m_address;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    std::condition_variable m_stopped; // wakes the dribbling connections
    std::map<std::string, TestReply> m_replies;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_ranges; // the Range header of each request
    std::map<std::string, int> m_answers; // per path
    std::vector<uintptr_t> m_held; // silent connections, closed when the server stops
    std::vector<std::thread> m_answering; // one per connection
    std::thread m_thread;
};
