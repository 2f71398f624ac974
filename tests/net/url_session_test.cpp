// The URL session itself: the transport-security rule, exact requests, its hold on virtual time and the
// hand-over of completions to the main thread.
#include "net_fixture.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::testing {
namespace {

using platform::Value;
using platform::net::URLRequest;
using platform::net::URLResult;
using platform::net::URLSession;

class URLSessionTest : public NetTest {
  protected:
    // What a task's completion saw. Shared with the completion, which may still run after a wait gave up.
    struct Seen {
        // Written on the session thread and read on the main thread, hence atomic.
        std::atomic<int> calls{0};
        std::atomic<bool> onSessionThread{false};
        // Written on the session thread before the main-thread post at 372, and read only after
        // done is set.
        URLResult result;
        bool done = false;  // main thread only
    };

    // Starts the request and runs the main loop until its completion ran (on the session thread).
    std::shared_ptr<Seen> load(URLRequest request) {
        auto seen = std::make_shared<Seen>();
        URLSession::shared().dataTask(std::move(request), [seen](const URLResult& r) {
            seen->result = r;
            ++seen->calls;
            seen->onSessionThread = !platform::RunLoop::isMainThread();
            // done is set through the main queue, so runUntil's check on the main thread reads it
            // without a race.
            platform::dispatchAsyncMain([seen] { seen->done = true; });
        });
        EXPECT_TRUE(runUntil([seen] { return seen->done; }));
        return seen;
    }
};

TEST_F(URLSessionTest, PlainHTTPOnlyToLoopbackUnlessInfoPlistAllowsIt) {
    const struct {
        const char* url;
        int code;
    } cases[] = {
        {"https://pay.example.com/orders", 0},
        {"http://127.0.0.1:8080/x", 0},
        {"http://127.20.30.40/x", 0},
        {"http://localhost/x", 0},
        {"http://[::1]:9/x", 0},
        {"http://example.com/x", -1022},
        {"http://10.0.0.1/x", -1022},
        {"http://127.0.0.1.example.com/x", -1022},
        {"ftp://127.0.0.1/x", -1002},
        {"/users/login", -1002},
        {"", -1002},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::net::transportSecurityCheck(c.url), c.code) << c.url;

    // NSAllowsArbitraryLoads set to true lifts the rule for every host; set to false, the rule
    // stays.
    setInfo("NSAppTransportSecurity", {{"NSAllowsArbitraryLoads", true}});
    EXPECT_EQ(platform::net::transportSecurityCheck("http://example.com/x"), 0);
    setInfo("NSAppTransportSecurity", {{"NSAllowsArbitraryLoads", false}});
    EXPECT_EQ(platform::net::transportSecurityCheck("http://example.com/x"), -1022);
}

TEST_F(URLSessionTest, SendsMethodHeadersAndBodyExactly) {
    peer.setHandler([](const TestPeer::Request&) {
        TestPeer::Answer answer = TestPeer::Answer::httpStatus(201, "{\"ok\":true}");
        return answer;
    });
    URLRequest request;
    request.url = peer.baseUrl() + "/users/vendor?x=1";
    request.httpMethod = "PATCH";
    request.body = std::string(100000, 'b');  // large enough that a client would otherwise ask to continue
    // (The peer's HTTP library caps form-encoded bodies at 8 KB, hence another type for this large one.)
    request.setValue("application/octet-stream", "Content-Type");
    request.setValue(std::to_string(request.body.size()), "Content-Length");
    // A header value holding CR LF must not be sent: neither X-Split nor a split-off Injected
    // header reaches the peer.
    request.setValue("evil\r\nInjected: 1", "X-Split");
    const auto loaded = load(request);
    const URLResult& result = loaded->result;
    EXPECT_EQ(loaded->calls, 1);
    EXPECT_TRUE(loaded->onSessionThread);
    EXPECT_EQ(result.errorCode, 0);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 201);
    // Response header names are looked up in lower case.
    EXPECT_EQ(result.response->headers.at("content-type"), "application/json");
    EXPECT_EQ(result.data, "{\"ok\":true}");

    const TestPeer::Request seen = peer.lastRequest();
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.path, "/users/vendor");
    EXPECT_EQ(seen.body, request.body);
    EXPECT_EQ(seen.header("Content-Length"), "100000");
    // Even a 100000-byte body is sent without an Expect header.
    EXPECT_FALSE(seen.header("Expect"));
    EXPECT_FALSE(seen.header("X-Split"));
    EXPECT_FALSE(seen.header("Injected"));
}

TEST_F(URLSessionTest, VirtualTimeStandsStillUntilTheMainThreadStepHasRun) {
    auto timerFired = std::make_shared<bool>(false);
    platform::RunLoop::main().postAfter(platform::seconds(1), [timerFired] { *timerFired = true; });
    peer.setHandler([](const TestPeer::Request&) {
        // The answer comes after 300 ms of real time, while the timer waits for 1 s of virtual
        // time.
        return TestPeer::Answer::code(200).after(std::chrono::milliseconds(300));
    });
    URLRequest request;
    request.url = peer.baseUrl() + "/x";
    struct Step {
        int calls = 0;
        bool onMainThread = false;
        bool timerFiredBefore = true;
    };
    auto step = std::make_shared<Step>();
    // The completion runs on the session thread and returns a step that runs on the main thread.
    URLSession::shared().dataTaskCompletingOnMain(request, [step, timerFired](URLResult&&) {
        return [step, timerFired] {
            ++step->calls;
            step->onMainThread = platform::RunLoop::isMainThread();
            step->timerFiredBefore = *timerFired;
        };
    });
    ASSERT_TRUE(runUntil([step] { return step->calls > 0; }));
    EXPECT_TRUE(step->onMainThread);
    // The 1 s timer had not fired when the step ran, so virtual time did not pass while the task
    // was in flight.
    EXPECT_FALSE(step->timerFiredBefore);
    EXPECT_TRUE(runUntil([timerFired] { return *timerFired; }));
    EXPECT_EQ(step->calls, 1);
    // The task counts as finished only after its main-thread step has run.
    EXPECT_EQ(URLSession::shared().tasksInFlight(), 0u);
}

TEST_F(URLSessionTest, MainThreadStepsRunOnceEachInTheOrderTheTasksEnded) {
    constexpr int kTasks = 6;
    struct Order {
        std::mutex mutex;
        std::vector<int> ended;  // on the session thread
        std::vector<int> ran;    // on the main thread
        platform::Semaphore allEnded;
        std::atomic<int> endedCount{0};
    };
    auto order = std::make_shared<Order>();
    peer.setHandler([](const TestPeer::Request& r) {
        // Different delays, so that the tasks end in an order of their own.
        const int index = std::stoi(r.path.substr(1));
        // With six tasks the delays are (6 − i) % 3 × 40 ms: tasks 0 and 3 take 0 ms, 2 and 5 take
        // 40 ms, and 1 and 4 take 80 ms.
        return TestPeer::Answer::code(200).after(std::chrono::milliseconds(((kTasks - index) % 3) * 40));
    });
    for (int i = 0; i < kTasks; ++i) {
        URLRequest request;
        request.url = peer.baseUrl() + "/" + std::to_string(i);
        URLSession::shared().dataTaskCompletingOnMain(request, [order, i](URLResult&& result) {
            EXPECT_EQ(result.errorCode, 0);
            {
                std::lock_guard lock(order->mutex);
                order->ended.push_back(i);
            }
            // Only the last task to end signals, which releases the blocked main thread.
            if (++order->endedCount == kTasks) order->allEnded.signal();
            return [order, i] {
                EXPECT_TRUE(platform::RunLoop::isMainThread());
                std::lock_guard lock(order->mutex);
                order->ran.push_back(i);
            };
        });
    }
    // The main thread is busy (a slow game frame) while every answer arrives: none of them waits for it.
    bool allEndedDuringTheFrame = false;
    platform::dispatchAsyncMain([order, &allEndedDuringTheFrame] {
        // Blocks the main thread for up to 20 s, so every task ends while no step can run.
        allEndedDuringTheFrame = order->allEnded.wait(platform::seconds(20));
    });
    ASSERT_TRUE(runUntil([order] {
        std::lock_guard lock(order->mutex);
        return order->ran.size() == kTasks;
    }));
    // Waits for tasksInFlight to reach zero before the order is compared.
    settle();
    EXPECT_TRUE(allEndedDuringTheFrame);
    std::lock_guard lock(order->mutex);
    // The steps ran once each, in exactly the order the session thread saw the tasks end.
    EXPECT_EQ(order->ran, order->ended);
}

TEST_F(URLSessionTest, TimeoutIsPerRequest) {
    // Both start at once: the slow one times out, the other (slower than that timeout, within its own) is
    // answered.
    peer.setHandler([](const TestPeer::Request& r) {
        // The patient request takes 600 ms, longer than the slow one's 0.2 s timeout but within
        // its own 20 s, so it can only succeed if each request keeps its own timeout.
        return TestPeer::Answer::code(200).after(std::chrono::milliseconds(r.path == "/slow" ? 20000 : 600));
    });
    URLRequest slow;
    slow.url = peer.baseUrl() + "/slow";
    slow.timeoutInterval = platform::seconds(0.2);
    URLRequest patient;
    patient.url = peer.baseUrl() + "/patient";
    patient.timeoutInterval = platform::seconds(20);
    auto codes = std::make_shared<std::map<std::string, int>>();
    for (const URLRequest& request : {slow, patient}) {
        URLSession::shared().dataTaskCompletingOnMain(
            request, [codes, url = request.url](URLResult&& result) {
                return [codes, url, code = result.errorCode] { (*codes)[url] = code; };
            });
    }
    ASSERT_TRUE(runUntil([codes] { return codes->size() == 2; }));
    // The slow request ends with -1001 and the patient one with 0.
    EXPECT_EQ(codes->at(slow.url), -1001);
    EXPECT_EQ(codes->at(patient.url), 0);
    // Per-request timeouts leave the session's default of 30 s unchanged.
    EXPECT_EQ(URLSession::requestTimeout(), platform::seconds(30));
}

TEST_F(URLSessionTest, PathOfURL) {
    // The query and fragment are dropped from the path.
    EXPECT_EQ(platform::net::pathOfURL("https://pay.vendor.example/orders/create?x=iosPay#vendor"),
              "/orders/create");
    // A URL with no path gives "/", and text without a scheme and host gives nothing.
    EXPECT_EQ(platform::net::pathOfURL("http://127.0.0.1:8600"), "/");
    EXPECT_FALSE(platform::net::pathOfURL("/users/vendor"));
}

}  // namespace
}  // namespace corvane::testing
