// The fault soak: the SDK's real request path (activation, silent re-logins, guest creation, code requests
// and e-mail binds) against the in-process sandbox server, with a fault injected at one request in ten:
// time-outs, dropped and reset connections, bodies cut short, garbage, HTML error pages, bare 5xx statuses,
// refusals and slow answers. Requests run eight at a time. It checks that nothing crashes or hangs, that
// every completion runs exactly once and on the main thread, that the stored configuration and user are never
// lost or damaged, and that the run loop and the transport are idle at the end.
//
// The test command runs a short soak; CORVANE_SOAK_REQUESTS sets the number of requests for a long one, e.g.
//   CORVANE_SOAK_REQUESTS=10000 build-test/tests/soak/tests_soak --gtest_filter='*Soak*'
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "platform/services/attribution_kit.h"
#include "platform/uikit/progress_hud.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/account/login_type.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"
#include "sdk/net/api_client.h"
#include "support/app_test.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using platform::Value;
using std::chrono::milliseconds;

constexpr int kShortSoakRequests = 400;
constexpr int kConcurrentRequests = 8;
constexpr double kFaultRate = 0.10;
constexpr auto kRequestTimeout = milliseconds(300);
constexpr auto kPastTimeout = milliseconds(700);
constexpr auto kSlowAnswer = milliseconds(60);
// Real time one batch may take before the soak calls it a hang: a time-out plus generous room for a loaded
// machine.
constexpr auto kBatchLimit = std::chrono::seconds(60);

int soakRequests() {
    const char* configured = std::getenv("CORVANE_SOAK_REQUESTS");
    const int requested = configured ? std::atoi(configured) : 0;
    return requested > 0 ? requested : kShortSoakRequests;
}

enum class FaultKind { Timeout, Close, Reset, Truncate, Garbage, HtmlError, HttpStatus, Refusal, Slow };
constexpr FaultKind kFaultKinds[] = {FaultKind::Timeout,    FaultKind::Close,   FaultKind::Reset,
                                     FaultKind::Truncate,   FaultKind::Garbage, FaultKind::HtmlError,
                                     FaultKind::HttpStatus, FaultKind::Refusal, FaultKind::Slow};

// One completion's bookkeeping: how often it ran and whether every run was on the main thread.
struct Completion {
    int calls = 0;
    bool offMainThread = false;
    void ran() {
        ++calls;
        if (!platform::RunLoop::isMainThread()) offMainThread = true;
    }
};

class FaultSoakTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        // Codes may be asked for as often as the soak likes; the sending limits are not what is soaked here.
        ASSERT_TRUE(server->patchConfigJson(
            R"({"verify_codes": {"min_interval_seconds": 0, "max_per_hour": 100000,
                "max_per_client_per_hour": 100000, "max_per_account_per_hour": 100000}})"));
        SDKContext::shared().GameID = "1001";
        SDKContext::shared().loginUrl = server->baseUrl();
        platform::AttributionKit::start({"soak-app-token"});
        platform::net::URLSession::setRequestTimeout(kRequestTimeout);
    }

    void TearDown() override {
        server.reset();
        AppTest::TearDown();
    }

    const std::string& endpointOf(int operation) const {
        static const std::vector<std::string> endpoints = {
            "/packages/detail", "/users/login", "/users/create", "/users/sendVerifyCode", "/users/vendor"};
        return endpoints[static_cast<std::size_t>(operation)];
    }

    void injectFault(const std::string& endpoint, FaultKind kind) {
        ++faultsInjected[kind];
        switch (kind) {
            case FaultKind::Timeout:
                server->delayNext(endpoint, 1, kPastTimeout);
                break;
            case FaultKind::Close:
                server->closeNext(endpoint, 1);
                break;
            case FaultKind::Reset:
                server->resetNext(endpoint, 1);
                break;
            case FaultKind::Truncate:
                server->truncateNext(endpoint, 1);
                break;
            case FaultKind::Garbage:
                server->garbageNext(endpoint, 1);
                break;
            case FaultKind::HtmlError:
                server->htmlErrorNext(endpoint, 1, 503);
                break;
            case FaultKind::HttpStatus:
                server->httpStatusNext(endpoint, 1, 502);
                break;
            case FaultKind::Refusal:
                server->failNext(endpoint, 1, 500, "soak refusal");
                break;
            case FaultKind::Slow:
                server->delayNext(endpoint, 1, kSlowAnswer);
                break;
        }
    }

    // Starts one operation; its completion marks `done` and records what the SDK stored.
    void start(int operation, int index, Completion& done) {
        const std::string address = "soak" + std::to_string(index) + "@example.com";
        switch (operation) {
            case 0:  // one activation attempt (the last of a chain, so it does not retry on its own)
                ActivationService::activate(
                    [this, &done](const Value& config) {
                        done.ran();
                        if (platform::hasEntries(config)) activated = true;
                    },
                    ActivationService::kMaxAttempts);
                break;
            case 1:  // the silent re-login (a guest creation while nobody is stored)
                AccountService::autoLogin(
                    [this, &done](bool success, const Value& data, std::int64_t, const std::string&) {
                        done.ran();
                        if (success) storedUid = platform::textForm(platform::field(data, "uid"));
                    });
                break;
            case 2:  // a new guest replaces the stored one
                AccountService::createGuestAccount(
                    [this, &done](bool success, const Value& data, std::int64_t, const std::string&) {
                        done.ran();
                        if (success) storedUid = platform::textForm(platform::field(data, "uid"));
                    });
                break;
            case 3:  // a bind code for a fresh address
                AccountService::sendEmailCode(address, kEntranceBind, [&done](bool) { done.ran(); });
                break;
            case 4:  // a bind of an address whose code was asked for earlier (or never: a refused code)
                AccountService::submitEmail(
                    address, server->latestCode(address).value_or("000000"), kEntranceBind,
                    [this, &done](EntranceType, std::int64_t, const Value& data, bool success) {
                        done.ran();
                        if (success) storedUid = platform::textForm(platform::field(data, "uid"));
                    });
                break;
        }
    }

    // What is stored must always be whole: the configuration once an activation succeeded, the last user a
    // success stored.
    void checkStoredRecords(int batch) {
        if (activated) {
            const Value config = loadConfigInfor();
            ASSERT_TRUE(config.is_object() && platform::hasEntries(platform::field(config, "domain")))
                << "batch " << batch << ": ConfigInfor lost or damaged: " << config.dump();
        }
        if (!storedUid.empty()) {
            const Value user = loadUserInfor();
            ASSERT_EQ(platform::textForm(platform::field(user, "uid")), storedUid)
                << "batch " << batch << ": UserInfor lost or damaged: " << user.dump();
            ASSERT_TRUE(platform::nonEmptyText(platform::field(user, "token"))) << "batch " << batch;
        }
    }

    int totalRequests() const {
        int total = 0;
        for (int operation = 0; operation < 5; ++operation)
            total += server->requestCount(endpointOf(operation));
        return total;
    }

    std::unique_ptr<sandbox::Server> server;
    std::map<FaultKind, int> faultsInjected;
    bool activated = false;
    std::string storedUid;
};

TEST_F(FaultSoakTest, EveryCompletionRunsOnceOnTheMainThreadAndNoRecordIsLost) {
    const int requests = soakRequests();
    std::mt19937 random(20261213);
    std::bernoulli_distribution faulty(kFaultRate);
    std::uniform_int_distribution<std::size_t> pickFault(0, std::size(kFaultKinds) - 1);
    const auto soakStarted = std::chrono::steady_clock::now();

    int started = 0;
    int batch = 0;
    while (started < requests) {
        // Stable addresses for the whole batch: completions are checked after the batch has settled.
        std::vector<std::unique_ptr<Completion>> completions;
        for (int slot = 0; slot < kConcurrentRequests && started < requests; ++slot, ++started) {
            // Code requests come before the binds that use them; activation keeps coming back.
            const int operation = started % 5;
            if (faulty(random)) injectFault(endpointOf(operation), kFaultKinds[pickFault(random)]);
            completions.push_back(std::make_unique<Completion>());
            // A bind uses the address whose code was asked for two cycles earlier, in a batch already
            // settled.
            start(operation, operation == 4 ? started - 11 : started, *completions.back());
        }
        const auto limit = std::chrono::steady_clock::now() + kBatchLimit;
        const bool settled = runUntil(
            [&] {
                if (std::chrono::steady_clock::now() > limit) return true;
                for (const auto& completion : completions) {
                    if (completion->calls == 0) return false;
                }
                return platform::net::URLSession::shared().tasksInFlight() == 0;
            },
            platform::seconds(3600));
        ASSERT_TRUE(settled);
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "batch " << batch << " hung";
        // Anything that would call a completion a second time has had its chance by now.
        runFor(platform::seconds(1));
        server->clearFaults();  // a fault its request never took would fall on the next batch's request
        for (std::size_t i = 0; i < completions.size(); ++i) {
            ASSERT_EQ(completions[i]->calls, 1) << "batch " << batch << ", request " << i;
            ASSERT_FALSE(completions[i]->offMainThread) << "batch " << batch << ", request " << i;
        }
        checkStoredRecords(batch);
        ++batch;
    }

    // Idle at the end: nothing in flight, no progress shown, nothing left that runs later.
    EXPECT_EQ(platform::net::URLSession::shared().tasksInFlight(), 0u);
    EXPECT_FALSE(uikit::ProgressHUD::isVisible());
    EXPECT_TRUE(activated);
    EXPECT_FALSE(storedUid.empty());
    EXPECT_GE(totalRequests(), requests);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - soakStarted).count();
    int faults = 0;
    for (const auto& [kind, count] : faultsInjected) faults += count;
    std::printf("fault soak: %d operations, %d requests, %d faults injected, %.1f s\n", requests,
                totalRequests(), faults, seconds);
}

// Each injected fault reaches the SDK as the failure it stands for, so the soak really covers those paths.
// The requests run one after another, so most of them go out on a kept-alive connection: a dropped or reset
// connection must still reach the SDK as a lost connection, not vanish in the transport's retry of a
// kept-alive connection the server closed.
TEST_F(FaultSoakTest, InjectedFaultsReachTheRequestLayerAsTheirFailures) {
    struct Case {
        FaultKind fault;
        int code;  // what the completion receives
    };
    // The connection faults follow answered requests, so their requests go out on a kept-alive connection.
    const Case cases[] = {
        {FaultKind::Refusal, 500}, {FaultKind::Close, -1005},    {FaultKind::Slow, 412},
        {FaultKind::Reset, -1005}, {FaultKind::Garbage, 0},      {FaultKind::Truncate, -1005},
        {FaultKind::HtmlError, 0}, {FaultKind::HttpStatus, 502}, {FaultKind::Timeout, -1001},
    };
    // The account calls go to the address the activation's configuration names.
    Completion activation;
    ActivationService::activate([&](const Value& config) {
        activation.ran();
        activated = platform::hasEntries(config);
    });
    ASSERT_TRUE(runUntil([&] { return activation.calls > 0; }));
    ASSERT_TRUE(activated);
    // Room for a loaded machine: only the injected time-out may run out of time.
    platform::net::URLSession::setRequestTimeout(std::chrono::seconds(2));
    for (const Case& c : cases) {
        if (c.fault == FaultKind::Timeout) {
            server->delayNext("/users/login", 1, std::chrono::seconds(4));
        } else {
            injectFault("/users/login", c.fault);
        }
        Completion done;
        int code = 1;
        bool success = true;
        // A silent re-login of an account that does not exist: answered 412 or 203 when nothing interferes.
        APIClient::loginAccount({{"type", "email"}, {"username", "nobody@example.com"}, {"verify", "000000"}},
                                [&](bool ok, const Value&, int answered, const std::string&) {
                                    done.ran();
                                    success = ok;
                                    code = answered;
                                });
        ASSERT_TRUE(runUntil([&] { return done.calls > 0; }));
        runFor(platform::seconds(1));
        EXPECT_EQ(done.calls, 1) << static_cast<int>(c.fault);
        EXPECT_FALSE(success) << static_cast<int>(c.fault);
        EXPECT_EQ(code, c.code) << static_cast<int>(c.fault);
    }
}

}  // namespace
}  // namespace corvane::testing
