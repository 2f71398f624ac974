// Calls a game makes that cannot run, as the game meets them: each fails at once and loudly. The answer comes
// after the call has returned, on the main thread, through the call's own delegate callback with the error
// that names the cause; a line of level Error says the same; nothing reaches any server.
#include "manager_fixture.h"

#include "Corvane/Log.h"
#include "platform/net/url_session.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/device/activation_service.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>

namespace corvane::testing {
namespace {

PayOrder orderOf(std::optional<std::string> product) {
    PayOrder order;
    order.roleid = "r1";
    order.productid = std::move(product);
    return order;
}

// A loopback port where nothing listens.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class MisuseTest : public ManagerTest {
  protected:
    // The one answer a refused call gets: none while the call runs, exactly one afterwards, on the main
    // thread, with the error; and the refusal's log line.
    void expectRefused(const std::function<void()>& call, const std::string& answer, ErrorCode expected) {
        game->calls.clear();
        log().clear();
        call();
        EXPECT_TRUE(game->calls.empty()) << "answered inside the call";
        ASSERT_TRUE(runUntil([&] { return !game->calls.empty(); }));
        runFor(platform::seconds(1));
        ASSERT_EQ(game->calls.size(), 1u);
        const auto& heard = game->calls[0];
        EXPECT_EQ(heard.name, answer);
        EXPECT_TRUE(heard.onMainThread);
        const Value& result = heard.name == "loginFinished" ? heard.data["user"]
                              : heard.name == "payFinished" ? heard.data["Result"]
                                                            : heard.data;
        const Error error = errorOf(result);
        EXPECT_EQ(error.code, expected) << toString(error);
        EXPECT_FALSE(error.message.empty());
        EXPECT_TRUE(log().contains(std::string(" refused: ") + toString(expected)));
    }
};

// In the order a new game meets them, each cause is told apart; the order request is never sent.
TEST_F(MisuseTest, PayThatCannotRunSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::optional<std::string> product;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"before initSDK", nullptr, "gem.100", ErrorCode::NotInitialized},
        {"nobody logged in", [this] { initialise(); }, "gem.100", ErrorCode::NotLoggedIn},
        {"empty product id", [this] { storeGuest(); }, "", ErrorCode::NoProductId},
        {"no product id", nullptr, std::nullopt, ErrorCode::NoProductId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before();
        expectRefused([&] { SDKManager::shared().pay(orderOf(c.product)); }, "payFinished", c.expected);
        // The message a game has always read for an order that was not made.
        ASSERT_FALSE(game->calls.empty());
        EXPECT_EQ(game->calls[0].data["Msg"], "订单生产失败");
    }
    EXPECT_EQ(server->requestCount("/orders/create"), 0);
}

// Before initSDK there is no customer-service page of the game's: the call is refused with a log line and
// opens nothing (the built-in development server's page least of all).
TEST_F(MisuseTest, CustomerServiceBeforeInitSDKOpensNothing) {
    const auto pages = uikit::SafariViewController::shownURLs().size();
    SDKManager::shared().openCustomerService();
    SDKManager::shared().openCustomerService(RoleInfo{});
    uikit::driver::settle();
    EXPECT_EQ(uikit::SafariViewController::shownURLs().size(), pages);
    EXPECT_TRUE(log().contains("openCustomerService refused: NotInitialized (100)"));
}

// Before initSDK the SDK has no address of the game's: showLogin neither activates nor falls back to its
// built-in development server.
TEST_F(MisuseTest, ShowLoginBeforeInitSDKSendsNothing) {
    expectRefused([] { SDKManager::shared().showLogin(); }, "loginFinished", ErrorCode::NotInitialized);
    EXPECT_EQ(game->calls[0].data["success"], false);
    EXPECT_EQ(platform::net::URLSession::shared().tasksInFlight(), 0u);
    EXPECT_FALSE(uikit::ProgressHUD::isVisible());
    EXPECT_EQ(server->requestCount("/packages/detail"), 0);
}

// Without a delegate nobody could hear the answer: the call is refused with the log line alone, and a
// purchase is not even ordered.
TEST_F(MisuseTest, NoDelegateRefusesTheCallsThatAnswerThroughIt) {
    initialise();
    storeGuest();
    SDKManager::shared().delegate.reset();
    log().clear();
    SDKManager::shared().pay(orderOf("gem.100"));
    SDKManager::shared().showLogin();
    runFor(platform::seconds(2));
    EXPECT_TRUE(game->calls.empty());
    EXPECT_TRUE(log().contains("pay refused: NoDelegate (102)"));
    EXPECT_TRUE(log().contains("showLogin refused: NoDelegate (102)"));
    EXPECT_EQ(server->requestCount("/orders/create"), 0);
    EXPECT_EQ(server->requestCount("/users/login"), 0);
}

// A game thread that calls the SDK hears back on the main thread, never on its own, and the call does not
// run.
TEST_F(MisuseTest, CallsFromAnotherThreadAreAnsweredOnTheMainThread) {
    initialise();
    storeGuest();
    game->calls.clear();
    std::vector<std::pair<ErrorCode, bool>> initAnswers;
    std::thread gameThread([&] {
        SDKManager::shared().pay(orderOf("gem.100"));
        SDKManager::shared().showLogin();
        SDKManager::shared().shareToFacebook();
        SDKEntry::shared().initSDK(
            "2001", "1001", server->baseUrl(), [&](const Dictionary&, bool, const Error& error) {
                initAnswers.emplace_back(error.code, platform::RunLoop::isMainThread());
            });
    });
    gameThread.join();
    ASSERT_TRUE(runUntil([&] { return game->calls.size() == 3 && initAnswers.size() == 1; }));
    for (const auto& call : game->calls) {
        SCOPED_TRACE(call.name);
        EXPECT_TRUE(call.onMainThread);
        const Value& result = call.name == "loginFinished" ? call.data["user"]
                              : call.name == "payFinished" ? call.data["Result"]
                                                           : call.data;
        EXPECT_EQ(errorOf(result).code, ErrorCode::WrongThread);
    }
    EXPECT_EQ(initAnswers[0], std::make_pair(ErrorCode::WrongThread, true));
    EXPECT_EQ(server->requestCount("/orders/create"), 0);
}

// What initSDK says about its activation address: an address that is no http(s) URL is refused at once with
// its reason and stores nothing; one that is an address but where nothing answers fails after the retries,
// as a transport failure. Each cause has its own code.
TEST_F(MisuseTest, InitSDKTellsWhyItsAddressFailed) {
    struct Case {
        std::string address;
        ErrorCode expected;
        const char* reason;  // in the detail
    };
    const Case cases[] = {
        {"", ErrorCode::ActivationAddressMissing, ""},
        {"127.0.0.1:8600", ErrorCode::ActivationAddressInvalid, "no scheme"},
        {"ftp://127.0.0.1:8600", ErrorCode::ActivationAddressInvalid, "not http or https"},
        {"http://", ErrorCode::ActivationAddressInvalid, "no host"},
        {"http://127.0.0.1:86 00", ErrorCode::ActivationAddressInvalid, "spaces"},
        {"http://127.0.0.1:" + std::to_string(closedPort()), ErrorCode::CannotConnect, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const bool refusedAtOnce = c.expected != ErrorCode::CannotConnect;
        std::vector<Value> answers;
        Error error;
        SDKEntry::shared().initSDK("2001", "1001", c.address,
                                   [&](const Dictionary& config, bool ok, const Error& e) {
                                       answers.push_back({{"config", config}, {"ok", ok}});
                                       error = e;
                                   });
        EXPECT_TRUE(answers.empty()) << "answered inside the call";
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
        runFor(platform::seconds(2));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]["ok"], false);
        EXPECT_EQ(answers[0]["config"], Value::object());
        EXPECT_EQ(error.code, c.expected) << toString(error);
        EXPECT_NE(error.detail.find(c.reason), std::string::npos) << error.detail;
        if (refusedAtOnce) {
            EXPECT_EQ(SDKContext::shared().loginUrl, "") << "a refused address was kept";
            EXPECT_TRUE(log().contains("initSDK refused: " + std::string(toString(c.expected))));
        }
    }
    EXPECT_EQ(server->requestCount("/packages/detail"), 0);

    // The server's own refusal is told apart from both, with its message.
    server->failNext("/packages/detail", ActivationService::kMaxAttempts, 500, "maintenance");
    Error refused;
    bool answered = false;
    SDKEntry::shared().initSDK("2001", "1001", server->baseUrl(),
                               [&](const Dictionary&, bool, const Error& e) {
                                   refused = e;
                                   answered = true;
                               });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_EQ(refused.code, ErrorCode::ServerRefused);
    EXPECT_EQ(refused.detail, "maintenance");
    EXPECT_EQ(refused.serverCode, 500);
}

// The game's log handler takes every line with its level and category; an empty one gives the lines back to
// the default.
TEST_F(MisuseTest, TheGamesLogHandlerTakesEveryLine) {
    struct Line {
        LogLevel level;
        std::string category, text;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    setLogHandler([&](LogLevel level, const std::string& category, const std::string& text) {
        std::lock_guard lock(mutex);
        lines.push_back({level, category, text});
    });
    SDKEntry::shared().initLog();
    SDKManager::shared().pay(orderOf("gem.100"));
    runFor(platform::seconds(1));
    setLogHandler(nullptr);
    SDKEntry::shared().startLog();

    std::lock_guard lock(mutex);
    auto find = [&](const std::string& text) -> const Line* {
        for (const auto& line : lines) {
            if (line.text.find(text) != std::string::npos) return &line;
        }
        return nullptr;
    };
    const Line* checkpoint = find("init success");
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(checkpoint->text, "init success") << "the SDK's own lines keep their text";
    EXPECT_EQ(checkpoint->level, LogLevel::Info);
    const Line* refusal = find("pay refused: NotInitialized (100)");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->level, LogLevel::Error);
    EXPECT_EQ(refusal->category, "api");
    EXPECT_EQ(find("start success"), nullptr) << "a line reached the handler after it was removed";
}

}  // namespace
}  // namespace corvane::testing
