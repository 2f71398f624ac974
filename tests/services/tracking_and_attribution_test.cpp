// The tracking prompt and the attribution kit stand-ins: what a game and the SDK rely on of them.
#include "platform/services/attribution_kit.h"
#include "platform/services/tracking_authorization.h"
#include "support/app_test.h"

#include <atomic>

namespace corvane {
namespace {

using platform::TrackingAuthorization;
using platform::TrackingAuthorizationStatus;

class ServicesTest : public testing::AppTest {};

TEST_F(ServicesTest, OnePromptAnswersEveryWaitingRequestAfterItsDelay) {
    setDevice({{"systemVersion", "16.4"},
               {"tracking", {{"status", "undetermined"}, {"answer", "authorized"}, {"promptDelay", 3}}}});
    auto tracking = TrackingAuthorization::current();
    std::atomic<int> answers{0};
    auto count = [&](TrackingAuthorizationStatus status) {
        if (status == TrackingAuthorizationStatus::Authorized) ++answers;
    };
    tracking->requestTrackingAuthorization(count);
    tracking->requestTrackingAuthorization(count);
    EXPECT_EQ(tracking->advertisingIdentifier(), platform::kAllZeroUUID);

    runFor(platform::seconds(2.9));
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(runUntil([&] { return answers == 2; }));
    EXPECT_EQ(tracking->trackingAuthorizationStatus(), TrackingAuthorizationStatus::Authorized);
    EXPECT_NE(tracking->advertisingIdentifier(), platform::kAllZeroUUID);

    // Answered once, later requests hear the answer without a prompt.
    tracking->requestTrackingAuthorization(count);
    EXPECT_TRUE(runUntil([&] { return answers == 3; }, platform::seconds(0.001)));
}

TEST_F(ServicesTest, AttributionJournalKeepsTrackedEventsInOrderOnceStarted) {
    platform::AttributionKit::trackEvent(platform::AttributionEvent("early"));
    EXPECT_TRUE(platform::AttributionKit::journal().empty());

    platform::AttributionKit::start({"app-token", platform::kAttributionEnvironmentSandbox, 1});
    platform::AttributionEvent paid("pay001");
    paid.setRevenue(4.99, "KRW");
    platform::AttributionKit::trackEvent(platform::AttributionEvent("act001"));
    platform::AttributionKit::trackEvent(paid);

    auto journal = platform::AttributionKit::journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["event"], "act001");
    EXPECT_FALSE(journal[0].contains("revenue"));
    EXPECT_EQ(journal[1]["event"], "pay001");
    EXPECT_EQ(journal[1]["revenue"], 4.99);
    EXPECT_EQ(journal[1]["currency"], "KRW");
    EXPECT_EQ(journal[1]["environment"], "sandbox");
}

}  // namespace
}  // namespace corvane
