/*
 * Tests the values SDKContext derives for the SDK. Base addresses come from the stored
 * ConfigInfor, then from the loginUrl the game gave, then from a built-in default; bind flags are
 * read from the stored UserInfor; device, bundle and push values follow. It also checks the AES
 * helper's key padding and the SDKEntry calls that copy the game's values into the shared context.
 * Because the context is shared across tests, a test that sets loginUrl clears it again.
 */
#include "sdk/core/sdk_context.h"
#include "Corvane/SDKEntry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "sdk/core/aes.h"
#include "sdk/core/keychain_store.h"
#include "support/app_test.h"

using corvane::KeychainStore;
using corvane::SDKContext;
using platform::Value;

class SDKContextTest : public corvane::testing::AppTest {};

TEST_F(SDKContextTest, BaseAddressesFallBackToTheGamesServerThenTheBuiltInDefaults) {
    auto& context = SDKContext::shared();
    const std::string builtIn = "http://127.0.0.1:8600";
    // The customer-service page never falls back to the built-in server: without an address of the game's
    // there is none.
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<Value> config;
        std::string sdk, pay;
        std::optional<std::string> service;
    };
    // An empty sdk text counts as absent and falls to the built-in address while pay is kept.
    // csturl is used as given, and a csturl of 5 is not text and yields none.
    const Case cases[] = {
        {"no ConfigInfor", std::nullopt, builtIn, builtIn, none},
        {"empty sdk text", Value{{"domain", {{"sdk", ""}, {"pay", "https://pay.example"}}}}, builtIn,
         "https://pay.example", none},
        {"only pay", Value{{"domain", {{"pay", "https://pay.example"}}}, {"csturl", "https://cs.example?"}},
         builtIn, "https://pay.example", "https://cs.example?"},
        {"both, wrong-typed csturl",
         Value{{"domain", {{"sdk", "https://a"}, {"pay", "https://b"}}}, {"csturl", 5}}, "https://a",
         "https://b", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a config removes the record, so nothing is left from the case before.
        if (c.config) {
            KeychainStore::saveObject(corvane::kConfigInforKey, *c.config);
        } else {
            KeychainStore::removeObject(corvane::kConfigInforKey);
        }
        EXPECT_EQ(context.SDKUrl(), c.sdk);
        EXPECT_EQ(context.payUrl(), c.pay);
        EXPECT_EQ(context.customerServiceUrl(), c.service);
    }

    // Once the game gave its activation address, a base or page the configuration does not name is that
    // server's.
    KeychainStore::removeObject(corvane::kConfigInforKey);
    context.loginUrl = "https://studio.example/";
    EXPECT_EQ(context.customerServiceUrl(), "https://studio.example/support?");
    // An empty csturl is treated as absent, so the page still comes from loginUrl.
    KeychainStore::saveObject(corvane::kConfigInforKey, Value{{"csturl", ""}});
    EXPECT_EQ(context.customerServiceUrl(), "https://studio.example/support?");
    context.loginUrl = "https://studio.example";
    EXPECT_EQ(context.SDKUrl(), "https://studio.example");
    EXPECT_EQ(context.payUrl(), "https://studio.example");
    // Only sdk is named, so sdk comes from the configuration while pay still falls back to
    // loginUrl.
    KeychainStore::saveObject(corvane::kConfigInforKey, Value{{"domain", {{"sdk", "https://a"}}}});
    EXPECT_EQ(context.SDKUrl(), "https://a");
    EXPECT_EQ(context.payUrl(), "https://studio.example");
    context.loginUrl.clear();
}

TEST_F(SDKContextTest, AddressKeyIsASettingWithTheBuiltInDefault) {
    setInfo("CorvaneSettings", {{"AddressKey", "another-key"}});
    EXPECT_EQ(SDKContext::shared().SDKUrl(), std::nullopt);  // the defaults no longer open
    // Removing the settings brings back the built-in key, and with it the default address.
    setInfo("CorvaneSettings", nullptr);
    EXPECT_EQ(SDKContext::shared().SDKUrl(), "http://127.0.0.1:8600");
}

TEST_F(SDKContextTest, BindFlagsFollowTheStoredUser) {
    auto& context = SDKContext::shared();
    KeychainStore::saveObject(
        corvane::kUserInforKey,
        Value{{"uid", 7}, {"email", ""}, {"mobile", "+8210"}, {"facebook", 1}, {"apple", "a"}});
    EXPECT_FALSE(context.isBindEmail());
    EXPECT_TRUE(context.isBindPhone());
    EXPECT_FALSE(context.isBindFacebook());  // not a text
    EXPECT_TRUE(context.isBindAppleID());
    EXPECT_FALSE(context.isBindGoogle());

    KeychainStore::removeObject(corvane::kUserInforKey);  // logout
    EXPECT_FALSE(context.isBindPhone() || context.isBindAppleID() || context.isBindEmail());
}

TEST_F(SDKContextTest, DeviceAndAppValues) {
    auto& context = SDKContext::shared();
    setDevice({{"systemVersion", "15.2"},
               {"preferredLanguages", {"ko-KR", "en-US"}},
               {"localeCountry", "KR"},
               {"screen", {{"width", 375}, {"height", 812}}}});
    EXPECT_EQ(context.os_version(), "15.2");
    EXPECT_EQ(context.os_language(), "ko-KR");
    EXPECT_EQ(context.os_country(), "KR");
    // The rectangle prints as {{x, y}, {width, height}}, which is 375 by 812 in portrait.
    EXPECT_EQ(context.os_screenResolution(), "{{0, 0}, {375, 812}}");
    uikit::Screen::setInterfaceOrientation(uikit::InterfaceOrientation::LandscapeRight);  // a landscape game
    EXPECT_EQ(context.os_screenResolution(), "{{0, 0}, {812, 375}}");
    uikit::Screen::setInterfaceOrientation(uikit::InterfaceOrientation::Portrait);
    EXPECT_EQ(context.bundle_id(), "com.corvane.tests");
    EXPECT_EQ(context.versioncode(), "1.0.0");
    // Without the short version string there is no version code at all.
    setInfo("CFBundleShortVersionString", nullptr);
    EXPECT_EQ(context.versioncode(), std::nullopt);

    // An unset or empty push token reads as "0".
    EXPECT_EQ(context.fcmToken(), "0");
    platform::UserDefaults::standard().setObject("fcmToken", "");
    EXPECT_EQ(context.fcmToken(), "0");
    platform::UserDefaults::standard().setObject("fcmToken", "push-1");
    EXPECT_EQ(context.fcmToken(), "push-1");

    auto key = context.RSA_PublicKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->rfind("MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQ", 0), 0u);
    // The public key comes back as text that starts with the fixed prefix and is broken into lines
    // with CRLF.
    EXPECT_NE(key->find("\r\n"), std::string::npos);
}

TEST(AES, KeyPaddingAndIgnoredIV) {
    using corvane::AES;
    auto cipher = AES::AES128_Encrypt("pomtarbuvelsqn", "https://example.com", "iv-one");
    ASSERT_TRUE(cipher);
    // The IV passed makes no difference: text encrypted with "iv-one" decrypts with another IV or
    // with none.
    EXPECT_EQ(AES::AES128_Decrypt("pomtarbuvelsqn", *cipher, "730258196kzmrtypx"), "https://example.com");
    // A 14-character key is those bytes followed by two zero bytes.
    EXPECT_EQ(AES::AES128_Decrypt(std::string("pomtarbuvelsqn\0\0", 16), *cipher, ""), "https://example.com");
    // A wrong key decrypts to nothing rather than to garbled text.
    EXPECT_EQ(AES::AES128_Decrypt("other", *cipher, ""), std::nullopt);
}

class SDKEntryTest : public corvane::testing::AppTest {};

TEST_F(SDKEntryTest, EntryStoresTheGamesValuesAndLogsCheckpoints) {
    auto& entry = corvane::SDKEntry::shared();
    // appDidLaunch stores the attribution token. The isPortrait set here shows up on the context
    // after initSDK, which stores the ids and the activation address.
    entry.appDidLaunch({}, corvane::Dictionary::object(), "adj-token");
    entry.isPortrait = true;
    entry.initSDK("cust-9", "game-1", "http://127.0.0.1:1", nullptr);
    auto& context = SDKContext::shared();
    EXPECT_EQ(context.adjustId, "adj-token");
    EXPECT_EQ(context.GameID, "game-1");
    EXPECT_EQ(context.customer_ID, "cust-9");
    EXPECT_EQ(context.loginUrl, "http://127.0.0.1:1");
    EXPECT_TRUE(context.isPortrait);

    // A callback URL with a query is reported as handled.
    EXPECT_TRUE(entry.handleOpenURL({}, "myapp://callback?x=1", corvane::Dictionary::object()));

    log().clear();  // initSDK's requests log their attribution token; only the checkpoints matter here
    entry.initLog();
    entry.startLog();
    entry.chooseRoleLog();
    EXPECT_EQ(log().lines(),
              (std::vector<std::string>{"init success", "start success", "chooseRole success"}));
}

// controller() returns the root of the window the test shows as key.
TEST_F(SDKContextTest, ControllerIsTheKeyWindowsRoot) {
    auto root = showGameWindow();
    EXPECT_EQ(SDKContext::shared().controller(), root);
}
