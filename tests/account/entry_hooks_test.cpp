/*
 * Checks that the SDK's app-level entry point passes launch and open-URL calls on to the outside
 * service kits. The launch test writes Firebase settings into the sandboxed bundle before calling
 * appDidLaunch, so the Google kit has a client id to read. Each test clears the Facebook kit's
 * journal first, so counts cover only its own calls.
 */
#include "support/app_test.h"

#include "Corvane/SDKEntry.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/services/attribution_kit.h"
#include "platform/services/facebook_kit.h"
#include "platform/services/google_signin.h"
#include "platform/services/keyboard_manager.h"
#include "sdk/account/facebook_login.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using platform::Value;
namespace fb = platform::facebook;

class EntryHooksTest : public testing::AppTest {};

TEST_F(EntryHooksTest, LaunchStartsEveryOutsideServiceWithTheGamesToken) {
    Value firebase = {{"CLIENT_ID", "9-x.apps.googleusercontent.com"}, {"GOOGLE_APP_ID", "1:9:ios:x"}};
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(bundlePath() + "/GoogleService-Info.plist",
                                                          platform::xmlPropertyList(firebase)));
    fb::resetJournal();
    Value options = {{"source", "springboard"}};
    // The third argument must reach the attribution kit unchanged as its app token, as checked
    // below.
    SDKEntry::shared().appDidLaunch({}, options, "adjust-app-token");

    EXPECT_EQ(FacebookLogin::shared().launchOptions, options);
    EXPECT_EQ(fb::journal()["launches"].size(), 2u) << "both Facebook launch hooks ran";
    // The request path carries the configured Facebook app id; without one, no such request is
    // made.
    EXPECT_EQ(fb::journal()["graphRequests"][0]["path"],
              "/100000000000001/ios_skadnetwork_conversion_config");
    EXPECT_TRUE(fb::Settings::isAdvertiserTrackingEnabled());
    ASSERT_TRUE(platform::AttributionKit::config());
    EXPECT_EQ(platform::AttributionKit::config()->appToken, "adjust-app-token");
    ASSERT_TRUE(platform::google::FirebaseApp::defaultOptions());
    EXPECT_EQ(platform::google::FirebaseApp::defaultOptions()->clientID, "9-x.apps.googleusercontent.com");
    EXPECT_TRUE(platform::KeyboardManager::shared().enable());
}

TEST_F(EntryHooksTest, OpenURLGoesToTheFacebookHook) {
    fb::resetJournal();
    // The first two URLs reach the kit, giving two journal entries, and the kit answers false for
    // the link; the game's own scheme answers true without reaching the kit.
    EXPECT_TRUE(SDKEntry::shared().handleOpenURL({}, "fb100000000000001://authorize", Value::object()));
    EXPECT_FALSE(SDKEntry::shared().handleOpenURL({}, "https://x.test/?fbclid=1", Value::object()));
    EXPECT_TRUE(SDKEntry::shared().handleOpenURL({}, "corvane://home", Value::object()));
    EXPECT_EQ(fb::journal()["openedURLs"].size(), 2u);
}

}  // namespace
}  // namespace corvane
