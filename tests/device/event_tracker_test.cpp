// Event tracking: the server's mapping decides what reaches the attribution kit, and revenue is attached only
// to real amounts.
#include "sdk/device/event_tracker.h"
#include "platform/services/attribution_kit.h"
#include "sdk/core/keychain_store.h"
#include "support/app_test.h"

namespace corvane {
namespace {

using platform::Value;

class EventTrackerTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The attribution kit is started with this app token, and each journal line must carry it.
        platform::AttributionKit::start({"app-token", platform::kAttributionEnvironmentProduction, 1});
    }
    // The tracker reads its event mapping and currency from this configuration stored in the
    // keychain. With nothing stored, every event is dropped.
    static void configure(const Value& adjust) {
        KeychainStore::saveObject(kConfigInforKey,
                                  Value{{"domain", {{"sdk", "http://127.0.0.1:1"}}}, {"adjust", adjust}});
    }
};

TEST_F(EventTrackerTest, MappingAndRevenueDecideWhatIsSent) {
    struct Case {
        const char* name;
        double amount;
        Value currency;  // null: not configured
        Value expected;  // null: nothing sent
    } cases[] = {
        {"login_visitor-ad", 0, "KRW", {{"event", "tok_login"}}},
        {"not_mapped", 0, "KRW", nullptr},
        {"mapped_to_empty", 0, "KRW", nullptr},
        {"Times_Purchase", 0.0005, "KRW", {{"event", "tok_pay"}}},
        {"Times_Purchase", 0.001, "KRW", {{"event", "tok_pay"}}},
        {"Times_Purchase", -3, "KRW", {{"event", "tok_pay"}}},
        {"Times_Purchase", 4.99, "KRW", {{"event", "tok_pay"}, {"revenue", 4.99}, {"currency", "KRW"}}},
        {"Times_Purchase", 4.99, "", {{"event", "tok_pay"}, {"revenue", 4.99}, {"currency", "USD"}}},
        {"Times_Purchase", 4.99, nullptr, {{"event", "tok_pay"}, {"revenue", 4.99}, {"currency", "USD"}}},
    };
    for (const auto& c : cases) {
        Value adjust = {
            {"event",
             {{"login_visitor-ad", "tok_login"}, {"Times_Purchase", "tok_pay"}, {"mapped_to_empty", ""}}}};
        // A null currency leaves the key out entirely, so that case tests a missing key and not an
        // empty value.
        if (!c.currency.is_null()) adjust["currency"] = c.currency;
        configure(adjust);
        // The journal grows across cases, so each case counts only what it adds.
        size_t before = platform::AttributionKit::journal().size();

        // Per the cases, 0, 0.0005, 0.001 and -3 send the mapped event with no revenue, and 4.99
        // attaches revenue. An empty or missing currency falls back to USD.
        EventTracker::reportEvent(c.name, c.amount);

        auto journal = platform::AttributionKit::journal();
        if (c.expected.is_null()) {
            EXPECT_EQ(journal.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(journal.size(), before + 1) << c.name << " " << c.amount;
        Value line = journal.back();
        EXPECT_EQ(line["event"], c.expected["event"]);
        // Missing keys read as null on both sides, so a line without revenue matches an
        // expectation without revenue.
        EXPECT_EQ(line.value("revenue", Value()), c.expected.value("revenue", Value())) << c.amount;
        EXPECT_EQ(line.value("currency", Value()), c.expected.value("currency", Value())) << c.amount;
        EXPECT_EQ(line["appToken"], "app-token");
    }
}

TEST_F(EventTrackerTest, LogsTheMappingOrItsFailure) {
    // Only sign_up_visitor-ad is mapped, so the second report below must log a mapping failure.
    configure({{"event", {{"sign_up_visitor-ad", "tok_signup"}}}});
    EventTracker::reportEvent("sign_up_visitor-ad");
    EventTracker::reportEvent("sign_up_visitor_only-ad");
    EXPECT_TRUE(log().contains("tok_signup"));
    EXPECT_TRUE(log().contains("mapping failed, event:sign_up_visitor_only-ad"));
}

TEST_F(EventTrackerTest, NoConfigurationDropsEverything) {
    EventTracker::reportEvent("login_visitor-ad", 9.99);
    EXPECT_TRUE(platform::AttributionKit::journal().empty());
}

}  // namespace
}  // namespace corvane
