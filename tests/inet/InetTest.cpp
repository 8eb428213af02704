// The transfer control against a real HTTP server on 127.0.0.1: blocking page
// fetches, background requests announced on the thread that owns the control,
// and the broken answers a download must survive.
#include "Inet.h"
#include "OzError.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Stands in for the window's message queue: callables posted from any thread
// run when the test thread pumps.
class PostQueue {
public:
    // The returned callable keeps a pointer to this queue, so the queue must outlive every holder
    // of the poster.
    TInet::Poster Poster()
    {
        return [this](std::function<void()> callable) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(std::move(callable));
            m_ready.notify_one();
        };
    }
    // Runs posted callables until done() holds; false after 30 s without it.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // One deadline covers the whole call, however many callables run, so a steady stream of
        // posts does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            std::unique_lock<std::mutex> guard(m_lock);
            // Gives false only if the queue is still empty at the deadline; a callable that
            // arrived just in time is still run.
            if (!m_ready.wait_until(guard, deadline, [this] { return !m_queue.empty(); }))
                return false;
            auto callable = std::move(m_queue.front());
            m_queue.pop_front();
            // The callable runs without the lock because it may post again, and Poster takes the
            // same non-recursive mutex, which would deadlock.
            guard.unlock();
            callable();
        }
        return true;
    }
    size_t Pending()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queue.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// A pattern in which lost, repeated or swapped blocks show up. The i * 7 part alone repeats every
// 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1.
std::string Bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Members are destroyed in reverse order, so inet goes before the queue its poster points at and
// before the server it talks to. The handler runs inside PumpUntil on the test thread, so states
// and handlerThread need no lock.
struct InetTest : testing::Test {
    TestHttpServer server;
    PostQueue queue;
    TInet inet;
    std::vector<int16_t> states;
    std::thread::id handlerThread;

    InetTest()
    {
        inet.SetPoster(queue.Poster());
        inet.OnStateChanged = [this](TInet& sender, int16_t state) {
            EXPECT_EQ(&sender, &inet);
            handlerThread = std::this_thread::get_id();
            states.push_back(state);
        };
    }
    // Executes a GET and waits for its state change.
    int16_t Execute(const std::string& url)
    {
        // A test may call Execute several times, so the wait is for one state more than before and
        // not just for any state.
        const size_t before = states.size();
        inet.Execute(url, "GET");
        // Holds even if the transfer has already ended on its worker: the request counts as
        // executing until its end is announced, and that happens only in the pump below.
        EXPECT_TRUE(inet.StillExecuting());
        EXPECT_TRUE(queue.PumpUntil([this, before] { return states.size() > before; }));
        EXPECT_FALSE(inet.StillExecuting());
        return states.empty() ? 0 : states.back();
    }
    // Reads until an empty chunk marks the end. With 5000 bytes and requests of 1024 that is four
    // full chunks, one of 904 and the empty one. size is set anew each round, so no request
    // depends on what the call before left in it.
    std::string ReadBody(int32_t request)
    {
        std::string body;
        for (;;) {
            int32_t size = request;
            const std::vector<uint8_t> chunk = inet.GetChunk(size, 1);
            if (chunk.empty())
                return body;
            EXPECT_LE(chunk.size(), static_cast<size_t>(request));
            body.append(chunk.begin(), chunk.end());
        }
    }
};

TEST_F(InetTest, OpenUrlReturnsThePageBytesAsTheyAre)
{
    const std::string page = "<a href=\"/upload/ovu/z6v20261214.zip\">\xb0\xa1\xff\x00 end";
    server.Set("/download/z6ovu.html", {200, page});
    EXPECT_EQ(inet.OpenURL(server.Url("/download/z6ovu.html"), 0), page);
}

TEST_F(InetTest, OpenUrlRaisesWhenThePageCannotBeHad)
{
    // One byte above the limit, the smallest page that must be refused.
    server.Set("/big.html", {200, std::string(TInet::kMaxPageBytes + 1, 'x')});
    server.Set("/cut.html", {200, Bytes(5000), -1, 3000});
    const struct {
        std::string url;
        std::string expected; // part of the error text
    } cases[] = {
        {server.Url("/missing.html"), "404"},
        {server.Url("/big.html"), "larger than"},
        {server.Url("/cut.html"), "3000 of 5000"},
        {"http://127.0.0.1:1/nothing-listens-here.html", "Cannot fetch"},
        {"ftp://127.0.0.1/page.html", "Not an http address"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would not show the error's text, which is compared here. An exception of
        // another type leaves the test body and fails it too.
        try {
            inet.OpenURL(c.url, 0);
            ADD_FAILURE() << c.url << " gave a page";
        } catch (const OzError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.url << ": " << error.what();
        }
    }
}

TEST_F(InetTest, ExecuteAnnouncesTheWholeResponseOnTheOwningThread)
{
    const std::string package = Bytes(2500);
    server.Set("/upload/ovu/z6v00000002.zip", {200, package});
    EXPECT_EQ(Execute(server.Url("/upload/ovu/z6v00000002.zip")), TInet::icResponseCompleted);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(inet.ResponseCode(), 200u);
    EXPECT_EQ(inet.GetHeader("Content-Length"), "2500");
    // Header names are matched without regard to case, and a missing header gives an empty string,
    // not an error.
    EXPECT_EQ(inet.GetHeader("content-length"), "2500");
    EXPECT_EQ(inet.GetHeader("X-Missing"), "");
    EXPECT_NE(inet.GetHeader().find("Content-Length: 2500"), std::string::npos);
    EXPECT_EQ(inet.ResponseInfo(), "");

    // The sizes add up to the 2500 bytes of the package. The last asks for exactly what remains,
    // so the end shows only in the next call, which gives an empty chunk.
    int32_t sizes[] = {1024, 1024, 452};
    for (int32_t& size : sizes)
        EXPECT_EQ(inet.GetChunk(size, 1).size(), static_cast<size_t>(size));
    int32_t more = 1024;
    EXPECT_TRUE(inet.GetChunk(more, 1).empty());
    // Exactly one request reached the server: the size was not asked for separately beforehand.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"/upload/ovu/z6v00000002.zip"});
}

TEST_F(InetTest, ExecuteReportsBrokenAnswersAsTheyCame)
{
    const std::string package = Bytes(5000);
    server.Set("/cut.zip", {200, package, -1, 3000});
    server.Set("/error.zip", {500, "<html>Internal error</html>"});
    server.Set("/nolength.zip", {200, package, -2});

    // An answer that breaks off or carries an error status still ends as icResponseCompleted. The
    // caller has to look at ResponseInfo, ResponseCode and the length to tell it from a good one.
    ASSERT_EQ(Execute(server.Url("/cut.zip")), TInet::icResponseCompleted);
    EXPECT_EQ(ReadBody(1024), package.substr(0, 3000));
    EXPECT_NE(inet.ResponseInfo().find("3000 of 5000"), std::string::npos) << inet.ResponseInfo();

    ASSERT_EQ(Execute(server.Url("/error.zip")), TInet::icResponseCompleted);
    EXPECT_EQ(inet.ResponseCode(), 500u);

    ASSERT_EQ(Execute(server.Url("/nolength.zip")), TInet::icResponseCompleted);
    EXPECT_EQ(inet.GetHeader("Content-Length"), "");
    EXPECT_EQ(ReadBody(1024), package);
}

TEST_F(InetTest, ExecuteReportsAnErrorWhenNoAnswerComes)
{
    EXPECT_EQ(Execute("http://127.0.0.1:1/nothing-listens-here.zip"), TInet::icError);
    EXPECT_NE(inet.ResponseInfo(), "");

    // The server takes this request and never answers, so only the time-out can end it, and it
    // must do so within the 30 s of PumpUntil.
    server.Set("/silent.zip", {200, "", -1, -1, true});
    inet.SetRequestTimeout(1);
    EXPECT_EQ(Execute(server.Url("/silent.zip")), TInet::icError);
}

// Limits short enough for a test: a head within 1.5 s, 2 KiB in every 1.5 s,
// 4 s for the whole.
constexpr TransferLimits kTestLimits{4000, 1500, 2048};

// A server that keeps answering, a byte now and then, holds no request past
// its limits, whatever the per-call time-out (which a byte every few hundred
// milliseconds never lets expire). Each case's reason names the limit and
// what had arrived.
TEST_F(InetTest, ARequestThatBreaksItsLimitsIsGivenUpWithTheReason)
{
    const std::string page = Bytes(3000);
    TestReply head{200, page};
    head.dribbleMs = 300;
    head.dribbleHead = true;
    TestReply body{200, page, -1, 1000};
    body.dribbleMs = 300;
    server.Set("/head.html", head);
    server.Set("/body.html", body);
    const struct {
        const char* path;
        TransferLimits limits;
        const char* reason; // part of the reason
    } cases[] = {
        {"/head.html", kTestLimits, "no answer came in 1.5 s"},
        {"/body.html", kTestLimits, "too slow: fewer than 2048 bytes came in 1.5 s, with 100"},
        {"/body.html", {2000, 1500, 1}, "past its deadline of 2 s, with 10"},
        {"/silent.html", {2000, 60000, 1}, "past its deadline of 2 s, before any answer"},
    };
    server.Set("/silent.html", {200, "", -1, -1, true});
    inet.SetRequestTimeout(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        inet.SetLimits(c.limits, c.limits);
        try {
            inet.OpenURL(server.Url(c.path), 0);
            ADD_FAILURE() << "a page came";
        } catch (const OzError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_EQ(Execute(server.Url(c.path)), TInet::icError);
        EXPECT_NE(inet.ResponseInfo().find(c.reason), std::string::npos) << inet.ResponseInfo();
        EXPECT_EQ(inet.GetHeader("Content-Length"), "");
    }
}

// A response that takes longer than a stretch of the rate but brings its
// bytes in each comes whole.
TEST_F(InetTest, AResponseWithinItsLimitsComesWhole)
{
    const std::string package = Bytes(1200);
    TestReply slow{200, package, -1, 0};
    slow.dribbleMs = 1; // a byte at a time, as fast as the server sends them
    server.Set("/slow.zip", slow);
    inet.SetLimits(kTestLimits, {30000, 1500, 64});
    ASSERT_EQ(Execute(server.Url("/slow.zip")), TInet::icResponseCompleted);
    EXPECT_EQ(inet.ResponseInfo(), "");
    EXPECT_EQ(ReadBody(1024), package);
}

TEST_F(InetTest, OneRequestAtATime)
{
    server.Set("/silent.zip", {200, "", -1, -1, true});
    inet.SetRequestTimeout(2);
    inet.Execute(server.Url("/silent.zip"), "GET");
    EXPECT_THROW(inet.Execute(server.Url("/silent.zip"), "GET"), OzError);
    // The first request has to be over before the next check, or Execute would throw because one
    // is running and not because of "POST".
    EXPECT_TRUE(queue.PumpUntil([this] { return !states.empty(); }));
    EXPECT_THROW(inet.Execute(server.Url("/x.zip"), "POST"), OzError);
}

TEST_F(InetTest, AControlDestroyedMidTransferLetsGoOfItsPosterAndIsNeverPostedTo)
{
    // Silent: the worker is blocked until its request is closed (there is no
    // time-out). Big: the control goes before, during or after the body.
    server.Set("/silent.zip", {200, "", -1, -1, true});
    server.Set("/big.zip", {200, Bytes(4u << 20)});
    // Shared with the posters, since a worker could still use one after its round is over. It
    // counts the posts made after the control was gone.
    const auto late = std::make_shared<std::atomic<int>>(0);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const auto gone = std::make_shared<std::atomic<bool>>(false);
        const auto target = std::make_shared<int>(round); // what the poster points at
        {
            TInet control;
            control.SetRequestTimeout(0);
            // The callable is dropped, never run, so the handler set below could only be reached
            // by a direct call. The captured target is what the use count is checked on
            // afterwards.
            control.SetPoster([target, gone, late](std::function<void()>) {
                if (*gone)
                    ++*late;
            });
            control.OnStateChanged = [](TInet&, int16_t) { ADD_FAILURE() << "a gone control was called"; };
            control.Execute(server.Url(round % 2 == 0 ? "/silent.zip" : "/big.zip"), "GET");
            // Waits 0, 3, 6, 9 or 12 ms. Rounds alternate between two addresses and five delays,
            // so over 40 rounds each pair occurs four times.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 3));
        }
        *gone = true;
        // Nothing holds the poster, nor what it points at, once the control has gone.
        EXPECT_EQ(target.use_count(), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the workers' ends
    EXPECT_EQ(*late, 0);
}

} // namespace
