// How the cores read answers and transport failures, and how they deliver them: on the main thread, once.
#include "net_fixture.h"
#include "sdk/net/api_client.h"
#include "sdk/net/http_client.h"

#include <condition_variable>
#include <mutex>

namespace corvane::testing {
namespace {

using platform::Value;
using Answer = TestPeer::Answer;

// Records what one completion delivered. `calls` counts every invocation, so a second delivery
// shows up as 2.
struct Outcome {
    int calls = 0;
    // Starts true and is only ever ANDed with the thread check, so a single call off the main
    // thread leaves it false for good.
    bool onMain = true;
    bool success = false;
    Value result;
    int code = 0;
    std::string message;
};

class AnswersTest : public NetTest {
  protected:
    // Sends a POST with an empty object and copies what the completion hands over. The completion
    // writes into the local `outcome` by reference, so `settle()` has to let it run before the
    // local is returned; otherwise the lambda would write into a dead object.
    Outcome send(const std::string& address) {
        Outcome outcome;
        APIClient::sendRequest(RequestMethod::POST, address, Value::object(),
                               [&](bool success, const Value& result, int code, const std::string& message) {
                                   ++outcome.calls;
                                   outcome.onMain = outcome.onMain && platform::RunLoop::isMainThread();
                                   outcome.success = success;
                                   outcome.result = result;
                                   outcome.code = code;
                                   outcome.message = message;
                               });
        settle();
        return outcome;
    }
    // The handler copies `answer` by value because it is called later on the peer's side. Every
    // request reaching the peer gets that same answer until the handler is replaced.
    Outcome answeredWith(const Answer& answer) {
        peer.setHandler([answer](const TestPeer::Request&) { return answer; });
        return send(peer.baseUrl() + "/users/login");
    }
};

// The body decides, not the HTTP status. A JSON object whose code is 200, as a number or as the
// text "200", succeeds even under HTTP 500. A non-200 code passes its code and msg on as a
// failure. A body that does not parse, or parses to something other than an object, fails with
// code 0 and no message. Only a status with no body, or a dropped connection, yields a nonzero
// code with a fixed message.
TEST_F(AnswersTest, AnswerBodiesDecide) {
    const Value whole = {{"code", "200"}, {"msg", "fine"}};
    // In the "JSON scalar" case the body "200" is valid JSON but not an object. It is therefore
    // rejected like garbage: code 0, empty message.
    const struct {
        const char* name;
        Answer answer;
        bool success;
        Value result;
        int code;
        std::string message;
    } cases[] = {
        {"code 200 with result", Answer::code(200, "ok", Value{{"uid", 7}}), true, Value{{"uid", 7}}, 200,
         "ok"},
        {"code as text", Answer::json(whole), true, Value(), 200, "fine"},
        {"null result is still the result", Answer::json({{"code", 200}, {"result", nullptr}}), true, Value(),
         200, ""},
        {"other code", Answer::code(412, "exists"), false, Value(), 412, "exists"},
        {"garbage", Answer::garbage(), false, Value(), 0, ""},
        {"JSON scalar is no object", Answer::httpStatus(200, "200"), false, Value(), 0, ""},
        {"HTTP 500 with a JSON body", Answer::json({{"code", 200}, {"result", "r"}}, 500), true, Value("r"),
         200, ""},
        {"HTTP 500 without a body", Answer::httpStatus(500), false, Value(), 500, "服务器异常！"},
        {"HTTP 401 without a body", Answer::httpStatus(401), false, Value(), 401, "访问由于凭据无效被拒绝"},
        {"HTTP 404 without a body", Answer::httpStatus(404), false, Value(), 404,
         "网络请求发生未知错误，请稍后再试！"},
        {"closed connection", Answer::closedConnection(), false, Value(), -1005, "连接丢失，请稍后重试！"},
    };
    // Each case installs its own answer before sending, so the cases do not leak into each other.
    // Every expectation is tagged with the case name so a failure points at its row.
    for (const auto& c : cases) {
        const Outcome got = answeredWith(c.answer);
        EXPECT_EQ(got.calls, 1) << c.name;
        EXPECT_TRUE(got.onMain) << c.name;
        EXPECT_EQ(got.success, c.success) << c.name;
        EXPECT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_EQ(got.message, c.message) << c.name;
    }
}

// The timeout is cut to 0.2 s while the peer holds its answer for 20 s. The test expects exactly
// one completion, code -1001 and the fixed timeout text, and must not wait out the 20 s.
TEST_F(AnswersTest, SlowPeerWithShortTimeoutTimesOut) {
    platform::net::URLSession::setRequestTimeout(platform::seconds(0.2));
    const Outcome got = answeredWith(Answer::code(200).after(std::chrono::seconds(20)));
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.code, -1001);
    EXPECT_EQ(got.message, "网络请求超时，请稍后重试！");
}

TEST_F(AnswersTest, TransportFailuresMapToTheTable) {
    // Filled inside the inner block: the peer made there is destroyed at its closing brace,
    // leaving an address that is expected to refuse connections (-1004).
    std::string closedPort;
    {
        TestPeer gone;
        closedPort = gone.baseUrl();
    }
    // A relative path and an ftp address both end with -1002. A plain-http address to an outside
    // host is expected to end with -1022.
    const struct {
        std::string address;
        int code;
        std::string message;
    } cases[] = {
        {closedPort + "/users/login", -1004, "服务器连接失败！"},
        {"/users/login", -1002, "不支持的URL！"},
        {"ftp://127.0.0.1/x", -1002, "不支持的URL！"},
        {"http://example.com/users/login", -1022, "网络请求发生未知错误，请稍后再试！"},
    };
    for (const auto& c : cases) {
        const Outcome got = send(c.address);
        EXPECT_EQ(got.calls, 1) << c.address;
        EXPECT_TRUE(got.onMain) << c.address;
        // These two are not tagged with the address because they hold for every row.
        EXPECT_FALSE(got.success);
        EXPECT_TRUE(got.result.is_null());
        EXPECT_EQ(got.code, c.code) << c.address;
        EXPECT_EQ(got.message, c.message) << c.address;
    }
    // The network is switched back on right after the single send, so the checks that follow run
    // with it restored.
    platform::net::URLSession::setNetworkAvailable(false);
    const Outcome offline = send(peer.baseUrl() + "/users/login");
    platform::net::URLSession::setNetworkAvailable(true);
    EXPECT_EQ(offline.code, -1009);
    EXPECT_EQ(offline.message, "互联网连接似乎是离线！");
    // The offline refusal (-1009) happens before anything is sent, so the peer counts no request
    // at all.
    EXPECT_EQ(peer.requestCount(), 0u);
}

// The HTTPClient path treats any answer that arrived as success, even a body with code 500. A body
// that does not parse reaches the success callback as a null `Value`. Only a bodiless HTTP error
// or a dropped connection goes to the failure callback, with the fixed message text.
TEST_F(AnswersTest, HTTPClientPassesEveryAnswerAndReportsFailuresByMessage) {
    const struct {
        Answer answer;
        bool succeeded;
        Value answerSeen;
        std::string message;
    } cases[] = {
        {Answer::code(500, "no"), true, Value{{"code", 500}, {"msg", "no"}}, ""},
        {Answer::garbage(), true, Value(), ""},
        {Answer::httpStatus(500), false, Value(), "服务器异常！"},
        {Answer::closedConnection(), false, Value(), "连接丢失，请稍后重试！"},
    };
    for (const auto& c : cases) {
        // Capturing `c` by reference is fine because `settle()` finishes each request before the
        // loop moves on.
        peer.setHandler([&](const TestPeer::Request&) { return c.answer; });
        int calls = 0;
        bool onMain = true;
        bool succeeded = false;
        Value seen;
        std::string message;
        HTTPClient::postEncrypted(
            peer.baseUrl() + "/orders/create", Value::object(),
            [&](const Value& answer) {
                ++calls;
                succeeded = true;
                seen = answer;
                onMain = onMain && platform::RunLoop::isMainThread();
            },
            [&](const std::string& text) {
                ++calls;
                message = text;
                onMain = onMain && platform::RunLoop::isMainThread();
            });
        settle();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        EXPECT_EQ(succeeded, c.succeeded);
        EXPECT_EQ(seen, c.answerSeen);
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(AnswersTest, ParallelRequestsAreInFlightTogetherAndEachCompletesOnce) {
    // The peer holds every request until all eight are in: only a session that runs them side by side gets
    // "together" back.
    constexpr int kCount = 8;
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    // `waiting` counts arrivals under the mutex, and each handler blocks up to 20 s until all
    // eight have arrived. If the session ran requests one at a time, the first handler would time
    // out after 20 s with `waiting == 1` and answer "alone".
    peer.setHandler([&](const TestPeer::Request& r) {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        arrived.notify_all();
        const bool together =
            arrived.wait_for(lock, std::chrono::seconds(20), [&] { return waiting == kCount; });
        // The result echoes the request's token header. Each sender puts its index in the "token"
        // field, which travels as that header, so `results[i]` proves every completion got its own
        // answer.
        return Answer::code(200, together ? "together" : "alone", Value(r.header("token").value_or("")));
    });
    std::vector<int> calls(kCount, 0);
    std::vector<Value> results(kCount);
    std::vector<std::string> messages(kCount);
    for (int n = 0; n < kCount; ++n) {
        // `i` is captured by value so each completion writes to its own slot even though all of
        // them run after the loop ends.
        const auto i = static_cast<std::size_t>(n);
        APIClient::sendRequest(RequestMethod::POST, peer.baseUrl() + "/users/login",
                               {{"token", std::to_string(n)}},
                               [&, i](bool, const Value& result, int, const std::string& message) {
                                   ++calls[i];
                                   results[i] = result;
                                   messages[i] = message;
                               });
    }
    settle();
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(calls[i], 1) << i;
        EXPECT_EQ(messages[i], "together") << i;
        EXPECT_EQ(results[i], Value(std::to_string(i)));
    }
}

}  // namespace
}  // namespace corvane::testing
