// The eight endpoints: address, base, method and fields as the peer sees them, and the order calls' handling.
#include "net_fixture.h"
#include "platform/uikit/toast_view.h"
#include "sdk/net/api_client.h"
#include "sdk/net/http_client.h"
#include "sdk/net/server_api.h"

namespace corvane::testing {
namespace {

using platform::Value;
using Answer = TestPeer::Answer;

// Three peers stand for the three bases. `loginUrl` points at `activationPeer`, and the sdk and
// pay addresses are handed to `setDomain`, so each test can tell which base a call went to.
class EndpointsTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        // Set after `NetTest::SetUp()` so these values are the ones in force when the tests run.
        SDKContext::shared().loginUrl = activationPeer.baseUrl();
        setDomain(sdkPeer.baseUrl(), payPeer.baseUrl());
    }
    TestPeer activationPeer;
    TestPeer sdkPeer;
    TestPeer payPeer;
};

// Each row calls one APIClient operation with a no-op completion. It then checks that exactly one
// request landed on the expected peer, with the expected path and method, and that the peer could
// decrypt it. `gameid` is always G100.
TEST_F(EndpointsTest, APIClientOperationsUseTheirPathBaseAndMethod) {
    const auto ignore = [](bool, const Value&, int, const std::string&) {};
    const struct {
        // Each operation is wrapped as a function taking the completion, so the different
        // signatures fit one table.
        std::function<void(RequestCompletion)> call;
        TestPeer* target;
        std::string path;
        std::string method;
    } cases[] = {
        {[](RequestCompletion c) {
             APIClient::requestActivation({{"actived", "0"}}, c);
         },
         &activationPeer, "/packages/detail", "POST"},
        {[](RequestCompletion c) { APIClient::requestCountryList(c); }, &sdkPeer, "/packages/countrys",
         "POST"},
        {[](RequestCompletion c) {
             APIClient::createAccount({{"type", "reg"}}, c);
         },
         &sdkPeer, "/users/create", "POST"},
        {[](RequestCompletion c) {
             APIClient::loginAccount({{"type", "login"}}, c);
         },
         &sdkPeer, "/users/login", "POST"},
        {[](RequestCompletion c) {
             // `vendorAccount` is the only row here sent with PATCH; every other operation uses
             // POST.
             APIClient::vendorAccount({{"chkbind", "1"}}, c);
         },
         &sdkPeer, "/users/vendor", "PATCH"},
        {[](RequestCompletion c) {
             APIClient::sendVerifyCode({{"drive", "email"}}, c);
         },
         &sdkPeer, "/users/sendVerifyCode", "POST"},
    };
    std::size_t expectedTotal = 0;
    for (const auto& c : cases) {
        // Counting before and after, then using `ASSERT_EQ`, stops a row at once if its request
        // went to another peer, before `lastRequest()` is read from the wrong place.
        const std::size_t before = c.target->requestCount();
        c.call(ignore);
        settle();
        ++expectedTotal;
        ASSERT_EQ(c.target->requestCount(), before + 1) << c.path;
        const TestPeer::Request r = c.target->lastRequest();
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.method, c.method) << c.path;
        EXPECT_TRUE(r.decrypted) << c.path;
        EXPECT_EQ(r.field("gameid"), "G100") << c.path;
    }
    // With one request per row and the pay peer untouched, no operation sent a second or stray
    // request.
    EXPECT_EQ(activationPeer.requestCount() + sdkPeer.requestCount(), expectedTotal);
    EXPECT_EQ(payPeer.requestCount(), 0u);
    EXPECT_EQ(activationPeer.lastRequest().field("actived"), "0");
    // On `sdkPeer` the requests arrive as countrys, create, login, so index 2 is the login request
    // carrying `type=login`.
    EXPECT_EQ(sdkPeer.requests()[2].field("type"), "login");
}

// A non-200 code (203 here) comes back with `success` false, and the code and msg are passed on as
// the server sent them.
TEST_F(EndpointsTest, APIClientPassesTheAnswerThroughUnchanged) {
    sdkPeer.setHandler([](const TestPeer::Request&) { return Answer::code(203, "bound elsewhere"); });
    int calls = 0;
    APIClient::vendorAccount({},
                             [&](bool success, const Value& result, int code, const std::string& message) {
                                 ++calls;
                                 EXPECT_FALSE(success);
                                 EXPECT_TRUE(result.is_null());  // no "result": nothing to hand on
                                 EXPECT_EQ(code, 203);
                                 EXPECT_EQ(message, "bound elsewhere");
                             });
    settle();
    EXPECT_EQ(calls, 1);
}

// The user is logged in as u1 with token tk-1. `createOrder` keeps the caller's uid (u2) over the
// logged-in one, while `verifyReceipt` gets u1 from the stored user. Neither copies the user's
// token or email into the fields. The token travels only as a header spelled "Token".
TEST_F(EndpointsTest, OrderCallsSendUserAndCallerFieldsWithTokenHeader) {
    logIn({{"uid", "u1"}, {"token", "tk-1"}, {"email", "a@b.co"}});
    ServerAPI::createOrder({{"uid", "u2"}, {"price", "0.99"}}, [](const Value&) {});
    ServerAPI::verifyReceipt({{"receipt", "R"}, {"out_trade_no", "O1"}}, [](const Value&) {});
    settle();
    ASSERT_EQ(payPeer.requestCount(), 2u);
    const auto requests = payPeer.requests();
    // Both requests are in flight at once and their arrival order is not fixed, so the two are
    // told apart by path.
    const TestPeer::Request& create = requests[0].path == "/orders/create" ? requests[0] : requests[1];
    const TestPeer::Request& verify = requests[0].path == "/orders/create" ? requests[1] : requests[0];
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.field("pf"), "3");
    EXPECT_EQ(create.field("uid"), "u2");
    EXPECT_EQ(create.field("price"), "0.99");
    EXPECT_FALSE(create.hasField("token"));
    EXPECT_FALSE(create.hasField("email"));
    EXPECT_EQ(create.header("Token"), "tk-1");
    EXPECT_EQ(verify.path, "/orders/iosPay");
    EXPECT_EQ(verify.method, "PATCH");
    EXPECT_EQ(verify.field("uid"), "u1");
    EXPECT_EQ(verify.field("receipt"), "R");
    EXPECT_EQ(verify.field("out_trade_no"), "O1");
    // `hasHeaderSpelled` matches exact case, unlike `header()`, which is why it is used to pin the
    // "Token" spelling.
    EXPECT_TRUE(verify.hasHeaderSpelled("Token"));
}

// HTTPClient picks PATCH only for the paths /orders/iosPay and /users/vendor. A vendor word in the
// base path, iosPay in the query, vendor in the fragment, or a longer last segment such as
// iosPayment all stay POST.
TEST_F(EndpointsTest, HTTPClientMethodFollowsTheEndpointPathOnly) {
    const struct {
        std::string address;
        const char* method;
    } cases[] = {
        {payPeer.baseUrl() + "/orders/iosPay", "PATCH"},
        {payPeer.baseUrl() + "/users/vendor", "PATCH"},
        {payPeer.baseUrl() + "/vendor-pay/orders/create", "POST"},  // a base path naming a vendor
        {payPeer.baseUrl() + "/orders/create?via=iosPay", "POST"},
        {payPeer.baseUrl() + "/vendors/orders/create#vendor", "POST"},
        {payPeer.baseUrl() + "/orders/iosPayment", "POST"},
    };
    for (const auto& c : cases) {
        HTTPClient::postEncrypted(
            c.address, {}, [](const Value&) {}, [](const std::string&) {});
        settle();
        EXPECT_EQ(payPeer.lastRequest().method, c.method) << c.address;
    }
}

// With no logged-in user there is neither a uid field nor a Token header, while `pf` is still "3".
TEST_F(EndpointsTest, OrderCallsWithoutUserLeaveUidAndTokenOut) {
    ServerAPI::createOrder({{"price", "1"}}, [](const Value&) {});
    settle();
    const TestPeer::Request r = payPeer.lastRequest();
    EXPECT_EQ(r.field("pf"), "3");
    EXPECT_FALSE(r.hasField("uid"));
    EXPECT_FALSE(r.header("Token"));
}

// `createOrder` hands over the result object when the code is 200 (number or text), and an empty
// object in every other case. A refusal shows an error toast with the server's msg, and garbage
// shows one with empty text. A transport failure or a bodiless 500 shows none.
TEST_F(EndpointsTest, CreateOrderGivesResultOrEmptyDictionary) {
    const struct {
        const char* name;
        Answer answer;
        Value expected;
        // `std::nullopt` means no toast is expected, while an empty string means a toast whose
        // text is empty.
        std::optional<std::string> toast;
    } cases[] = {
        {"accepted", Answer::code(200, "ok", Value{{"order_no", "O7"}}), Value{{"order_no", "O7"}},
         std::nullopt},
        {"accepted, code as text", Answer::json({{"code", "200"}, {"result", {{"a", 1}}}}), Value{{"a", 1}},
         std::nullopt},
        {"refused", Answer::code(431, "limit reached"), Value::object(), "limit reached"},
        {"garbage", Answer::garbage(), Value::object(), ""},
        {"transport failure", Answer::closedConnection(), Value::object(), std::nullopt},
        {"HTTP 500 without a body", Answer::httpStatus(500), Value::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        // The toast record is process-wide, so each row counts from its own baseline.
        const std::size_t toastsBefore = uikit::ToastView::shownToasts().size();
        payPeer.setHandler([&](const TestPeer::Request&) { return c.answer; });
        int calls = 0;
        Value got;
        ServerAPI::createOrder({}, [&](const Value& data) {
            ++calls;
            got = data;
            EXPECT_TRUE(platform::RunLoop::isMainThread());
        });
        settle();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
        const auto& toasts = uikit::ToastView::shownToasts();
        // For the "refused" row this expects `toastsBefore + 1`; for a nullopt row, `toastsBefore`
        // unchanged.
        ASSERT_EQ(toasts.size(), toastsBefore + (c.toast ? 1 : 0)) << c.name;
        if (c.toast) {
            EXPECT_EQ(toasts.back().message, *c.toast) << c.name;
            EXPECT_EQ(toasts.back().style, uikit::ToastStyle::Error) << c.name;
        }
    }
}

// `verifyReceipt` passes the whole parsed body, code and msg included, even for code 500. A
// dropped connection, a bodiless 500 or garbage calls nothing and shows no toast.
TEST_F(EndpointsTest, VerifyReceiptPassesParsedAnswersWholeAndSwallowsFailures) {
    const struct {
        const char* name;
        Answer answer;
        int calls;
        Value expected;
    } cases[] = {
        {"credited", Answer::code(200, "ok", Value{{"state", 1}}), 1,
         Value{{"code", 200}, {"msg", "ok"}, {"result", {{"state", 1}}}}},
        {"refused with 500", Answer::code(500, "bad receipt"), 1,
         Value{{"code", 500}, {"msg", "bad receipt"}}},
        {"closed connection", Answer::closedConnection(), 0, Value()},
        {"HTTP 500 without a body", Answer::httpStatus(500), 0, Value()},
        {"garbage", Answer::garbage(), 0, Value()},
    };
    // The record of shown toasts lives as long as the process, which may have run other tests first.
    const std::size_t toastsBefore = uikit::ToastView::shownToasts().size();
    for (const auto& c : cases) {
        payPeer.setHandler([&](const TestPeer::Request&) { return c.answer; });
        int calls = 0;
        Value got;
        ServerAPI::verifyReceipt({{"receipt", "R"}}, [&](const Value& answer) {
            ++calls;
            got = answer;
        });
        settle();
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(uikit::ToastView::shownToasts().size(), toastsBefore);
}

}  // namespace
}  // namespace corvane::testing
