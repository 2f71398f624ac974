/*
 * Drives FacebookLogin and FacebookBridge against a scripted Facebook kit: setDevice decides how
 * the kit behaves, and each kit call lands in a journal that is reset before every test. Login
 * tests go through the login helper, which starts the sign-in, checks that the answer is not
 * synchronous, then runs the loop until it arrives. The stored sign-in record is read back from
 * the keychain under kFacebookKey. Later tests cover other login types, logout, open-URL filtering
 * and the launch hooks; a derived fixture tests the share dialogs and how their completions are
 * kept.
 */
#include "support/app_test.h"

#include "platform/foundation/run_loop.h"
#include "platform/services/attribution_kit.h"
#include "platform/services/facebook_kit.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/account/facebook_login.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using platform::Value;
namespace fb = platform::facebook;

// called tells whether the completion ran at all; model and code hold the arguments of its last
// call.
struct LoginOutcome {
    bool called = false;
    std::shared_ptr<UserModel> model;
    int code = -1;
};

class FacebookLoginTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        fb::resetJournal();
    }

    LoginOutcome login() {
        LoginOutcome outcome;
        // The completion writes into the local outcome by reference, and runUntil below keeps this
        // frame alive while the kit answers.
        FacebookLogin::shared().facebookLogin([&](std::shared_ptr<UserModel> model, int code) {
            outcome = {true, std::move(model), code};
        });
        EXPECT_FALSE(outcome.called) << "the kit answers after the call returns";
        runUntil([&] { return outcome.called; });
        return outcome;
    }

    static std::shared_ptr<UserModel> storedRecord() {
        // Null when nothing is stored under the key or the stored alternative is not a Codable
        // pointer; dynamic_pointer_cast also gives null when that Codable is not a UserModel.
        auto object = KeychainStore::loadObject(kFacebookKey);
        if (!object) return nullptr;
        auto* record = std::get_if<std::shared_ptr<platform::Codable>>(&*object);
        return record ? std::dynamic_pointer_cast<UserModel>(*record) : nullptr;
    }

    static void storeRecord(const std::string& userID) {
        auto model = std::make_shared<UserModel>();
        model->userID = userID;
        // The upcast matches the Codable alternative that storedRecord reads back.
        KeychainStore::saveObject(kFacebookKey, std::static_pointer_cast<platform::Codable>(model));
    }
};

TEST_F(FacebookLoginTest, SignsInReadsTheProfileAndStoresTheRecord) {
    // The script fixes only the user id; the name fields checked below come from the kit's default
    // profile.
    setDevice({{"facebook", {{"userID", "5550001"}}}});
    auto outcome = login();
    ASSERT_EQ(outcome.code, kFacebookSignedIn);
    ASSERT_TRUE(outcome.model);
    EXPECT_EQ(outcome.model->userID, "5550001");
    EXPECT_EQ(outcome.model->name, "Corvane Player");
    EXPECT_EQ(outcome.model->firstName, "Corvane");
    EXPECT_EQ(outcome.model->lastName, "Player");
    EXPECT_TRUE(outcome.model->email);
    // The login's signed token goes with the model ("extension"), for the server to believe instead of the
    // id.
    ASSERT_TRUE(outcome.model->idToken);
    // Exactly two dots gives the header.claims.signature shape of a signed token.
    EXPECT_EQ(std::count(outcome.model->idToken->begin(), outcome.model->idToken->end(), '.'), 2);

    auto journal = fb::journal();
    EXPECT_EQ(journal["logOuts"].size(), 1u) << "an earlier session is logged out before the dialog";
    EXPECT_EQ(journal["logIns"], Value::parse(R"([["public_profile","email"]])"));
    // The profile is requested at the signed-in user's id with a fixed field list.
    EXPECT_EQ(journal["graphRequests"], Value::parse(R"([{"path":"5550001","parameters":
        {"fields":"id,name,email,first_name,last_name,link,gender,picture"}}])"));

    // The record is read after restartStorage, so it must survive the storage restart.
    restartStorage();
    auto stored = storedRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userID, "5550001");
    EXPECT_EQ(stored->email, outcome.model->email);
    EXPECT_EQ(stored->idToken, outcome.model->idToken);
}

TEST_F(FacebookLoginTest, FailuresAnswerTheirCodeAndLeaveTheRecordAsItWas) {
    // Each script makes one step fail: cancelling the login dialog, a login error, or a profile
    // request that fails after a successful login.
    const std::vector<std::pair<Value, int>> cases = {
        {{{"login", "cancel"}}, kFacebookCancelled},
        {{{"login", "error"}}, kFacebookFailed},
        {{{"graph", "error"}}, kFacebookFailed},
    };
    // Stored once before the loop, so a case that wrote or cleared the record would break its own
    // check or a later one.
    storeRecord("earlier");
    for (const auto& [script, code] : cases) {
        setDevice({{"facebook", script}});
        auto outcome = login();
        EXPECT_EQ(outcome.code, code) << script;
        EXPECT_FALSE(outcome.model) << script;
        auto stored = storedRecord();
        ASSERT_TRUE(stored) << script;
        EXPECT_EQ(stored->userID, "earlier") << script;
    }
}

TEST_F(FacebookLoginTest, AProfileWithoutEmailIsStillStored) {
    // The profile has no email key, so the optional email stays empty both in the answer and in
    // the stored record.
    setDevice(
        {{"facebook",
          {{"userID", "42"},
           {"profile", {{"id", "42"}, {"name", "No Mail"}, {"first_name", "No"}, {"last_name", "Mail"}}}}}});
    auto outcome = login();
    ASSERT_EQ(outcome.code, kFacebookSignedIn);
    EXPECT_FALSE(outcome.model->email);
    EXPECT_EQ(outcome.model->name, "No Mail");
    auto stored = storedRecord();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->email);
    EXPECT_EQ(stored->lastName, "Mail");
}

TEST_F(FacebookLoginTest, OtherTypesOnlyLogAndLogoutRemovesTheRecord) {
    bool called = false;
    // Type 1 only logs: the kit's login never starts and no answer comes, yet the completion is
    // still kept in modelBlock.
    FacebookLogin::shared().facebookLoginWithType(1, [&](std::shared_ptr<UserModel>, int) { called = true; });
    // Five seconds of run loop leave room for any late answer.
    runFor(platform::seconds(5));
    EXPECT_FALSE(called);
    EXPECT_TRUE(FacebookLogin::shared().modelBlock) << "the completion is kept";
    EXPECT_TRUE(log().contains("其余方式"));
    EXPECT_FALSE(fb::journal().contains("logIns"));

    storeRecord("someone");
    // Type 3 leaves the record in place; type 0 deletes it and clears the kit's current access
    // token.
    FacebookLogin::shared().facebookLogout(3);
    EXPECT_TRUE(storedRecord());
    FacebookLogin::shared().facebookLogout(0);
    EXPECT_FALSE(storedRecord());
    EXPECT_FALSE(fb::LoginManager::currentAccessToken());

    storeRecord("again");
    // The bridge's static logout also removes the record.
    FacebookBridge::facebookLogout();
    EXPECT_FALSE(storedRecord());
}

TEST_F(FacebookLoginTest, OpenURLHandsOnlyFacebookURLsToTheKit) {
    // answer is what both entries must return; handedOn is whether the URL reaches the kit.
    struct Case {
        std::string url;
        Value script;
        bool answer;
        bool handedOn;
    };
    // The https link reaches the kit, which answers false for it. With the kit's openURL scripted
    // false, the Facebook URL answers false, while the game's scheme and the Google redirect never
    // reach the kit and answer true.
    const std::vector<Case> cases = {
        {"fb100000000000001://authorize#token=x", Value::object(), true, true},
        {"https://example.test/?ref=fbshare", Value::object(), false, true},
        {"fb100000000000001://authorize", {{"openURL", false}}, false, true},
        {"corvane://open", {{"openURL", false}}, true, false},
        {"com.googleusercontent.apps.1-abc:/oauth", Value::object(), true, false},
    };
    for (const auto& c : cases) {
        fb::resetJournal();
        setDevice({{"facebook", c.script}});
        // Both entries see the same URL and must agree; the journal shows whether either one
        // passed it to the kit.
        EXPECT_EQ(FacebookLogin::shared().handleOpenURL({}, c.url, Value::object()), c.answer) << c.url;
        EXPECT_EQ(FacebookBridge::handleOpenURL({}, c.url, Value::object()), c.answer) << c.url;
        EXPECT_EQ(fb::journal().contains("openedURLs"), c.handedOn) << c.url;
    }
}

TEST_F(FacebookLoginTest, LaunchHooksStartTheKitsAndAskForTheConversionConfiguration) {
    // The shared context's adjustId becomes the attribution kit's app token.
    SDKContext::shared().adjustId = "adj-token-1";
    Value options = {{"UIApplicationLaunchOptionsURLKey", "fb100000000000001://x"}};
    FacebookLogin::shared().launchSetup({}, options);
    // Both hooks run with the same options, so the launches journal holds them twice.
    FacebookBridge::launchSetup({}, options);

    EXPECT_EQ(FacebookLogin::shared().launchOptions, options);
    EXPECT_TRUE(fb::Settings::isAdvertiserTrackingEnabled());
    EXPECT_TRUE(fb::Settings::isAutoLogAppEventsEnabled());
    EXPECT_TRUE(fb::Settings::isAdvertiserIDCollectionEnabled());
    EXPECT_TRUE(fb::Settings::isProfileUpdatesOnAccessTokenChangeEnabled());
    auto attribution = platform::AttributionKit::config();
    ASSERT_TRUE(attribution);
    EXPECT_EQ(attribution->appToken, "adj-token-1");
    EXPECT_EQ(attribution->environment, "production");
    EXPECT_EQ(attribution->logLevel, 1);

    auto journal = fb::journal();
    EXPECT_EQ(journal["launches"], Value::array({options, options}));
    EXPECT_EQ(journal["graphRequests"],
              Value::parse(R"([{"path":"/100000000000001/ios_skadnetwork_conversion_config",
        "parameters":{"fields":"id,conversion_value"}}])"));
    runFor(platform::seconds(1));  // the dropped answer must not disturb anything
}

TEST_F(FacebookLoginTest, NoConversionConfigurationRequestWithoutAnAppId) {
    // A missing, empty or numeric app id each skip the conversion request.
    for (const Value& appID : {Value(), Value(""), Value(42)}) {
        fb::resetJournal();
        setInfo("FacebookAppID", appID);
        FacebookBridge::launchSetup({}, Value::object());
        EXPECT_FALSE(fb::journal().contains("graphRequests")) << appID.dump();
        EXPECT_EQ(fb::journal()["launches"].size(), 1u) << appID.dump();  // the kit still starts
    }
}

class FacebookShareTest : public FacebookLoginTest {
  protected:
    // An encoded PNG held in memory, turned into an image through Image::withData.
    static std::shared_ptr<const uikit::Image> tinyPNG() {
        const platform::Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,
                                     13,   'I', 'H', 'D', 'R',  0,    0,    0,    2, 0, 0,
                                     0,    3,   8,   6,   0,    0,    0,    0,    0, 0, 0};
        return uikit::Image::withData(png);
    }
};

TEST_F(FacebookShareTest, TheDialogsEndAnswersOnTheMainThread) {
    // Each scripted dialog outcome maps to the result string the game receives; the failure result
    // is spelled "faile" and must match exactly.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"completed", "success"}, {"cancelled", "cancel"}, {"failed", "faile"}};
    for (const auto& [script, result] : cases) {
        setDevice({{"facebook", {{"share", script}}}});
        Value answer;
        bool onMain = false;
        FacebookBridge::shareURL("https://game.test/share", [&](const Value& r) {
            answer = r;
            // Taken inside the callback, so it records the thread the answer actually arrived on.
            onMain = platform::RunLoop::isMainThread();
        });
        ASSERT_TRUE(runUntil([&] { return !answer.is_null(); })) << script;
        EXPECT_EQ(answer, Value({{"result", result}})) << script;
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(FacebookBridge::sharedBridge()->sharedCompletion) << "cleared when the share ends";
    }
    ASSERT_TRUE(tinyPNG());
    Value photoAnswer;
    // The bridge's photo share is journaled with userGenerated true.
    FacebookBridge::sharePhoto(tinyPNG(), [&](const Value& r) { photoAnswer = r; });
    ASSERT_TRUE(runUntil([&] { return !photoAnswer.is_null(); }));
    EXPECT_EQ(fb::journal()["shares"].back(),
              Value::parse(R"({"kind":"photo","photos":1,"userGenerated":true})"));
}

TEST_F(FacebookShareTest, MissingContentFailsAtOnceWithoutADialog) {
    std::vector<Value> answers;
    // A null image and an absent URL both answer failure before the call returns: the answers are
    // checked without running the loop.
    FacebookBridge::sharePhoto(nullptr, [&](const Value& r) { answers.push_back(r); });
    FacebookBridge::shareURL(std::nullopt, [&](const Value& r) { answers.push_back(r); });
    EXPECT_EQ(answers, (std::vector<Value>{{{"result", "faile"}}, {{"result", "faile"}}}));
    EXPECT_FALSE(fb::journal().contains("shares"));
}

TEST_F(FacebookShareTest, ASecondShareReplacesTheFirstOnesCompletion) {
    int first = 0;
    int second = 0;
    // Both dialogs open, yet over five more seconds the first completion never runs and the second
    // runs exactly once.
    FacebookBridge::shareURL("https://game.test/1", [&](const Value&) { ++first; });
    FacebookBridge::shareURL("https://game.test/2", [&](const Value&) { ++second; });
    ASSERT_TRUE(runUntil([&] { return second > 0; }));
    runFor(platform::seconds(5));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(fb::journal()["shares"].size(), 2u);
}

}  // namespace
}  // namespace corvane
