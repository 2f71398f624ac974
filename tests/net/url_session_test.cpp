// The URL session itself: the transport-security rule, exact requests, and its hold on virtual time.
#include "net_fixture.h"

#include <atomic>
#include <thread>

namespace corvane::testing {
namespace {

using platform::Value;
using platform::net::URLRequest;
using platform::net::URLResult;
using platform::net::URLSession;

class URLSessionTest : public NetTest {
protected:
    // Starts the request and runs the main loop until its completion ran (on the session thread).
    URLResult load(URLRequest request, int* calls = nullptr, bool* onSessionThread = nullptr) {
        auto result = std::make_shared<URLResult>();
        bool done = false;
        URLSession::shared().dataTask(std::move(request), [&, result](const URLResult& r) {
            *result = r;
            if (calls) ++*calls;
            if (onSessionThread) *onSessionThread = !platform::RunLoop::isMainThread();
            platform::dispatchAsyncMain([&] { done = true; });
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return *result;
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
    request.setValue("evil\r\nInjected: 1", "X-Split");
    int calls = 0;
    bool onSessionThread = false;
    const URLResult result = load(request, &calls, &onSessionThread);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onSessionThread);
    EXPECT_EQ(result.errorCode, 0);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 201);
    EXPECT_EQ(result.response->headers.at("content-type"), "application/json");
    EXPECT_EQ(result.data, "{\"ok\":true}");

    const TestPeer::Request seen = peer.lastRequest();
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.path, "/users/vendor");
    EXPECT_EQ(seen.body, request.body);
    EXPECT_EQ(seen.header("Content-Length"), "100000");
    EXPECT_FALSE(seen.header("Expect"));
    EXPECT_FALSE(seen.header("X-Split"));
    EXPECT_FALSE(seen.header("Injected"));
}

TEST_F(URLSessionTest, VirtualTimeStandsStillWhileARequestIsInFlight) {
    bool timerFired = false;
    platform::RunLoop::main().postAfter(platform::seconds(1), [&] { timerFired = true; });
    peer.setHandler([](const TestPeer::Request&) {
        return TestPeer::Answer::code(200).after(std::chrono::milliseconds(300));
    });
    URLRequest request;
    request.url = peer.baseUrl() + "/x";
    bool timerFiredBeforeAnswer = true;
    bool done = false;
    URLSession::shared().dataTask(request, [&](const URLResult&) {
        platform::dispatchSyncMain([&] {
            timerFiredBeforeAnswer = timerFired;
            done = true;
        });
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(timerFiredBeforeAnswer);
    EXPECT_TRUE(runUntil([&] { return timerFired; }));
}

TEST_F(URLSessionTest, TimeoutIsPerRequest) {
    peer.setHandler([](const TestPeer::Request& r) {
        return TestPeer::Answer::code(200).after(std::chrono::milliseconds(r.path == "/slow" ? 20000 : 0));
    });
    URLRequest slow;
    slow.url = peer.baseUrl() + "/slow";
    slow.timeoutInterval = platform::seconds(0.2);
    URLRequest quick;
    quick.url = peer.baseUrl() + "/quick";
    quick.timeoutInterval = platform::seconds(0.2);
    EXPECT_EQ(load(slow).errorCode, -1001);
    EXPECT_EQ(load(quick).errorCode, 0);
    EXPECT_EQ(URLSession::requestTimeout(), platform::seconds(30));
}

}  // namespace
}  // namespace corvane::testing
