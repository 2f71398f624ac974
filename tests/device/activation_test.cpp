// Activation and the country list against the in-process sandbox server: the "actived" flag, the retry chain
// on virtual time, the saved configuration and the activation events it maps.
#include "Corvane/SDKEntry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/attribution_kit.h"
#include "sandbox/server.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"
#include "support/app_test.h"

namespace corvane {
namespace {

using platform::Value;

// Each test gets its own in-process sandbox server, stopped in TearDown before the app state is
// torn down. Attribution is started so that the activation events land in the journal these tests
// read.
class ActivationTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        sandbox::ServerOptions options;
        options.quiet = true;
        server_ = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server_->start());
        // This points the SDK's login URL at this server before any activation runs, so the
        // /packages/detail requests counted below arrive here.
        SDKContext::shared().loginUrl = server_->baseUrl();
        platform::AttributionKit::start({"app-token", platform::kAttributionEnvironmentProduction, 1});
    }
    void TearDown() override {
        server_->stop();
        AppTest::TearDown();
    }

    // Runs one activation chain to its end; the completions it made.
    std::vector<Value> activateOnce() {
        std::vector<Value> results;
        // The chain may retry on virtual time. runUntil advances until the first completion
        // arrives.
        ActivationService::activate([&](const Value& config) { results.push_back(config); });
        runUntil([&] { return !results.empty(); });
        // One more virtual second catches a second completion. Every test expects exactly one
        // completion.
        runFor(platform::seconds(1));  // a second completion would show up here
        return results;
    }

    std::string sentActived() {
        auto request = server_->lastRequest("/packages/detail");
        return request ? request->fields["actived"] : "<none>";
    }

    // These are the event names in the order the attribution journal recorded them.
    static std::vector<std::string> journalEvents() {
        std::vector<std::string> events;
        for (const auto& line : platform::AttributionKit::journal()) events.push_back(line["event"]);
        return events;
    }

    std::unique_ptr<sandbox::Server> server_;
};

// A fresh installation sends actived "0". After a storage restart on the same installation it
// sends "1". The completion's configuration is also the one saved under kConfigInforKey.
TEST_F(ActivationTest, FirstActivationSendsZeroThenOne) {
    auto first = activateOnce();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(platform::hasEntries(first[0]));
    EXPECT_EQ(sentActived(), "0");
    EXPECT_EQ(loadConfigInfor(), first[0]);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("isSDKInit"));
    EXPECT_TRUE(SDKContext::shared().isSDKInitSuccess);
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"act001", "act002"}));

    restartStorage();  // a later launch of the same installation
    activateOnce();
    EXPECT_EQ(sentActived(), "1");
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"act001", "act002", "act001", "act002"}))
        << "both events on every successful activation";
}

// Nine 500 answers followed by one success give 10 requests. The chain therefore reaches a tenth
// attempt, and the single completion carries the configuration.
TEST_F(ActivationTest, NineFailuresThenSuccessCompleteOnceWithTheConfiguration) {
    server_->failNext("/packages/detail", 9, 500, "busy");
    auto results = activateOnce();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(platform::hasEntries(results[0]));
    EXPECT_EQ(server_->requestCount("/packages/detail"), 10);
    EXPECT_TRUE(hasConfigInfor());
}

// Ten 500 answers exhaust the chain at exactly 10 requests. The completion gets an empty object,
// the init flags stay false, no events are journaled, and the configuration stored beforehand is
// left as it was.
TEST_F(ActivationTest, TenFailuresCompleteOnceWithNothingAndKeepTheOldConfiguration) {
    Value earlier = {{"csturl", "http://earlier"}};
    KeychainStore::saveObject(kConfigInforKey, earlier);
    server_->failNext("/packages/detail", 10, 500, "busy");

    auto results = activateOnce();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Value::object());
    EXPECT_EQ(server_->requestCount("/packages/detail"), 10);
    EXPECT_FALSE(SDKContext::shared().isSDKInitSuccess);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("isSDKInit"));
    EXPECT_EQ(loadConfigInfor(), earlier);
    EXPECT_TRUE(journalEvents().empty());
}

// Answers that say 200 without a configuration are failed attempts, retried like a lost connection; the
// stored configuration survives all ten of them.
TEST_F(ActivationTest, SuccessWithoutAConfigurationIsAFailedAttempt) {
    // This is 30,000 opening brackets and then 30,000 closing ones, a result nested 30,000 levels
    // deep. It must count as one more failed attempt, like the flatter cases.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"no result", R"({"code":200,"msg":"success"})"},
        {"text result", R"({"code":200,"msg":"success","result":"ok"})"},
        {"empty result", R"({"code":200,"msg":"success","result":{}})"},
        {"list result", R"({"code":200,"msg":"success","result":[{"csturl":"x"}]})"},
        {"result nested 30,000 levels", R"({"code":200,"msg":"success","result":{"a":)" + deep + "}}"},
    };
    const Value earlier = {{"csturl", "http://earlier"}};
    // Request counts build up across cases on the same server, so each case measures from
    // `before`. Each case also re-saves the earlier configuration so the check cannot pass on a
    // leftover one.
    for (const auto& c : cases) {
        KeychainStore::saveObject(kConfigInforKey, earlier);
        const int before = server_->requestCount("/packages/detail");
        // All ten attempts of the chain get the same bad body.
        server_->answerNext("/packages/detail", 10, c.body);
        auto results = activateOnce();
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0], Value::object()) << c.name;
        EXPECT_EQ(server_->requestCount("/packages/detail") - before, 10) << c.name;
        EXPECT_EQ(loadConfigInfor(), earlier) << c.name;
        EXPECT_FALSE(SDKContext::shared().isSDKInitSuccess) << c.name;
        EXPECT_TRUE(journalEvents().empty()) << c.name;
    }
    // One bad answer costs one attempt; the next one succeeds.
    server_->answerNext("/packages/detail", 1, R"({"code":200,"msg":"success"})");
    auto results = activateOnce();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(platform::hasEntries(results[0]));
    EXPECT_EQ(loadConfigInfor(), results[0]);
}

TEST_F(ActivationTest, EventsAreMappedByTheConfigurationJustSaved) {
    KeychainStore::saveObject(
        kConfigInforKey,
        Value{{"adjust", {{"event", {{"ad_sdkact-ad", "stale1"}, {"ad_sdkact_only-ad", "stale2"}}}}}});
    // The new answer renames the first token and unmaps the second, so the second is no longer sent.
    ASSERT_TRUE(server_->patchConfigJson(
        R"({"activation": {"adjust": {"event": {"ad_sdkact-ad": "fresh1", "ad_sdkact_only-ad": ""}}}})"));
    // The stored configuration maps ad_sdkact-ad to stale1, but the journal holds only fresh1. The
    // newly saved answer drives the mapping. Its empty mapping for ad_sdkact_only-ad suppresses
    // that event, and the key shows up in the log instead.
    activateOnce();
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"fresh1"}));
    EXPECT_TRUE(log().contains("ad_sdkact_only-ad"));
}

// There are three calls. A 500 answer gets no retry and stores nothing. A 200 answer whose result
// is an object stores nothing either, as an array or as an object. Only the third call, with a
// real list, sets isCountrySuccess and stores entries.
TEST_F(ActivationTest, CountryListIsStoredOnSuccessOnly) {
    // A configuration whose domain.sdk is this server is stored before any country request.
    KeychainStore::saveObject(kConfigInforKey, Value{{"domain", {{"sdk", server_->baseUrl()}}}});

    server_->failNext("/packages/countrys", 1, 500);
    ActivationService::loadCountries();
    runUntil([&] { return server_->requestCount("/packages/countrys") == 1; });
    runFor(platform::seconds(1));
    EXPECT_FALSE(SDKContext::shared().isCountrySuccess);
    EXPECT_FALSE(KeychainStore::loadArray(kCountryCodeKey));
    // Five more virtual seconds pass and the count stays at 1.
    runFor(platform::seconds(5));
    EXPECT_EQ(server_->requestCount("/packages/countrys"), 1) << "no retry";

    // A "success" that is no list leaves the stored list alone.
    server_->answerNext("/packages/countrys", 1, R"({"code":200,"msg":"success","result":{"data":1}})");
    ActivationService::loadCountries();
    runUntil([&] { return server_->requestCount("/packages/countrys") == 2; });
    runFor(platform::seconds(1));
    EXPECT_FALSE(SDKContext::shared().isCountrySuccess);
    EXPECT_FALSE(KeychainStore::loadArray(kCountryCodeKey));
    EXPECT_FALSE(KeychainStore::loadObject(kCountryCodeKey));

    ActivationService::loadCountries();
    ASSERT_TRUE(runUntil([] { return SDKContext::shared().isCountrySuccess; }));
    auto countries = KeychainStore::loadArray(kCountryCodeKey);
    ASSERT_TRUE(countries);
    ASSERT_FALSE(countries->empty());
    EXPECT_TRUE(platform::nonEmptyText(platform::field((*countries)[0], "code")));
}

// The flag starts opposite to the expected outcome, so only the callback can make it match. Ten
// failures drive the activation chain to its end. In both cases the callback runs once and GameID
// takes the "1001" given to initSDK.
TEST_F(ActivationTest, InitSDKHandsTheConfigurationToTheGame) {
    struct Case {
        const char* what;
        int failures;
        bool success;
    } cases[] = {{"activation succeeds", 0, true}, {"every attempt fails", 10, false}};
    for (const auto& c : cases) {
        // This clears leftover answers on the server so each case starts from only the faults it
        // sets.
        server_->clearFaults();
        if (c.failures) server_->failNext("/packages/detail", c.failures, 500);
        int calls = 0;
        Value received;
        bool flag = !c.success;
        SDKEntry::shared().initSDK("cust-1", "1001", server_->baseUrl(),
                                   [&](const Value& config, bool success) {
                                       ++calls;
                                       received = config;
                                       flag = success;
                                   });
        ASSERT_TRUE(runUntil([&] { return calls > 0; })) << c.what;
        runFor(platform::seconds(1));
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(flag, c.success) << c.what;
        EXPECT_EQ(platform::hasEntries(received), c.success) << c.what;
        EXPECT_EQ(SDKContext::shared().GameID, "1001");
    }
}

}  // namespace
}  // namespace corvane
