/*
 * Tests Google and Apple sign-in against scripted kits. GoogleLoginTest writes Firebase settings
 * into the bundle before calling configure, because without them sign-in fails without asking the
 * kit. Each sign-in answers once with success and an optional value, and signInForIdentity also
 * hands over an identity token whose claims tokenClaims decodes. AppleLoginTest sets a system
 * version and a key window before each test; its cases cover credentials, error codes and their
 * logged text, other credential kinds, old systems, a missing window and overlapping sign-ins.
 */
#include "support/app_test.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/crypto.h"
#include "platform/services/apple_auth.h"
#include "platform/services/google_signin.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/account/apple_login.h"
#include "sdk/account/google_login.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using platform::Value;

// Counts answers and keeps the last one, so a test can tell one answer from none or several.
struct SignInOutcome {
    int calls = 0;
    bool success = false;
    std::optional<std::string> value;
};

// Captures outcome by reference, so the caller's outcome must outlive every answer.
auto recordInto(SignInOutcome& outcome) {
    return [&outcome](bool success, const std::optional<std::string>& value) {
        ++outcome.calls;
        outcome.success = success;
        outcome.value = value;
    };
}

// The claims of an identity token ("<header>.<claims>.<signature>", Base64url); null when it has no such
// part.
Value tokenClaims(const std::optional<std::string>& token) {
    if (!token) return Value();
    // For "a.b.c", first is 1 and second is 3, so the part is "b". If there is no dot, first + 1
    // wraps to 0, but the npos check still returns null.
    const auto first = token->find('.');
    const auto second = token->find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return Value();
    std::string part = token->substr(first + 1, second - first - 1);
    // Maps the Base64url alphabet to the standard one before decoding.
    for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
    // value_or also gives null when the claims part is not valid JSON.
    return platform::parseJSON(platform::crypto::textOf(platform::crypto::base64Decode(part)))
        .value_or(Value());
}

class GoogleLoginTest : public testing::AppTest {
  protected:
    void writeFirebaseSettings() {
        Value settings = {{"CLIENT_ID", "123-abc.apps.googleusercontent.com"},
                          {"REVERSED_CLIENT_ID", "com.googleusercontent.apps.123-abc"},
                          {"GOOGLE_APP_ID", "1:123:ios:def"},
                          {"PROJECT_ID", "corvane-tests"},
                          {"BUNDLE_ID", "com.corvane.tests"}};
        ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(bundlePath() + "/GoogleService-Info.plist",
                                                              platform::xmlPropertyList(settings)));
    }

    SignInOutcome signIn() {
        SignInOutcome outcome;
        GoogleLogin::signIn(recordInto(outcome));
        // After the first answer, one more second passes so that a second answer would still be
        // counted.
        runUntil([&] { return outcome.calls > 0; });
        runFor(platform::seconds(1));
        return outcome;
    }
};

TEST_F(GoogleLoginTest, SignsInWithTheFirebaseClientIdAndAnswersTheEmail) {
    writeFirebaseSettings();
    GoogleLogin::configure();
    ASSERT_TRUE(platform::google::FirebaseApp::isConfigured());

    struct Case {
        Value script;
        bool success;
        std::optional<std::string> value;
    };
    // An empty script gives the kit's default email, and an explicit null email is a success with
    // no value; cancel and error fail with no value even when an email is scripted.
    const std::vector<Case> cases = {
        {Value::object(), true, "corvane.player@gmail.com"},
        {{{"email", "min@gmail.com"}}, true, "min@gmail.com"},
        {{{"email", nullptr}}, true, std::nullopt},
        {{{"signIn", "cancel"}}, false, std::nullopt},
        {{{"signIn", "error"}, {"email", "x@gmail.com"}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        setDevice({{"google", c.script}});
        auto outcome = signIn();
        EXPECT_EQ(outcome.calls, 1) << c.script;
        EXPECT_EQ(outcome.success, c.success) << c.script;
        EXPECT_EQ(outcome.value, c.value) << c.script;
    }
    auto& kit = platform::google::SignIn::shared();
    EXPECT_EQ(kit.configuration()->clientID, "123-abc.apps.googleusercontent.com");
    EXPECT_EQ(kit.journal()["signIns"].size(), cases.size());

    // This goes through to the kit, so with the two direct calls the kit handles three URLs,
    // refusing the Facebook one.
    GoogleLogin::handleURL("com.googleusercontent.apps.123-abc:/oauth2redirect?code=1");
    EXPECT_TRUE(kit.handleURL("com.googleusercontent.apps.123-abc:/oauth2redirect"));
    EXPECT_FALSE(kit.handleURL("fb100000000000001://authorize"));
    EXPECT_EQ(kit.journal()["handledURLs"].size(), 3u);
}

// The kit hands over an ID token for the game's client id with the user; the flows forward it to the server.
TEST_F(GoogleLoginTest, TheSignInHandsOverASignedTokenForTheClientId) {
    writeFirebaseSettings();
    GoogleLogin::configure();
    setDevice({{"google", {{"email", "Min@Gmail.com"}, {"userID", "1009"}}}});
    std::optional<SignInIdentity> identity;
    GoogleLogin::signInForIdentity([&](bool success, const SignInIdentity& given) {
        EXPECT_TRUE(success);
        identity = given;
    });
    ASSERT_TRUE(runUntil([&] { return identity.has_value(); }));
    EXPECT_EQ(identity->value, "Min@Gmail.com");
    const Value claims = tokenClaims(identity->identityToken);
    EXPECT_EQ(claims["iss"], "https://accounts.google.com");
    EXPECT_EQ(claims["aud"], "123-abc.apps.googleusercontent.com");
    EXPECT_EQ(claims["sub"], "1009");
    EXPECT_EQ(claims["email"], "Min@Gmail.com");
    EXPECT_GT(claims["exp"].get<long long>(), claims["iat"].get<long long>());

    // A kit without its signing key hands over no token (and says so), as a service that cannot sign.
    setDevice({{"google", {{"signingKey", "/nonexistent/key.pem"}}}});
    identity.reset();
    GoogleLogin::signInForIdentity([&](bool, const SignInIdentity& given) { identity = given; });
    ASSERT_TRUE(runUntil([&] { return identity.has_value(); }));
    EXPECT_FALSE(identity->identityToken);
    EXPECT_TRUE(log().contains("no identity token"));
}

TEST_F(GoogleLoginTest, WithoutFirebaseSettingsTheSignInFailsWithoutAskingTheKit) {
    // No settings file was written, so configure logs the missing file name and leaves Firebase
    // unconfigured.
    GoogleLogin::configure();
    EXPECT_FALSE(platform::google::FirebaseApp::isConfigured());
    EXPECT_TRUE(log().contains("GoogleService-Info.plist"));
    auto outcome = signIn();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(platform::google::SignIn::shared().journal().contains("signIns"));
}

class AppleLoginTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // 16.4 is above the version cutoff that BelowThirteenAnswersFailureAtOnce checks.
        setDevice({{"systemVersion", "16.4"}});
        // The game's window: the sheet is presented over it. The fixture owns it, so a test can take it away.
        window_ = std::make_shared<uikit::Window>();
        window_->setRootViewController(std::make_shared<uikit::ViewController>());
        window_->makeKeyAndVisible();
    }

    std::shared_ptr<uikit::Window> window_;
};

TEST_F(AppleLoginTest, AnAppleIDCredentialAnswersTheUserAndIsRemembered) {
    setDevice({{"apple", {{"user", "000987.feedc0de.1234"}, {"email", "p@privaterelay.appleid.com"}}}});
    SignInOutcome outcome;
    AppleLogin::signIn(recordInto(outcome));
    // The answer only comes once the run loop runs.
    EXPECT_EQ(outcome.calls, 0);
    runUntil([&] { return outcome.calls > 0; });
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.value, "000987.feedc0de.1234");
    // One request, for the email and full-name scopes.
    EXPECT_EQ(platform::apple_auth::AuthorizationController::journal(),
              Value::parse(R"([[["email","full_name"]]])"));

    restartStorage();
    // After the restart, the user id is still stored under "userIdentifier".
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("userIdentifier"), "000987.feedc0de.1234");
}

TEST_F(AppleLoginTest, TheCredentialHandsOverASignedTokenForTheBundleId) {
    setDevice({{"systemVersion", "16.4"},
               {"apple", {{"user", "000987.feedc0de.1234"}, {"email", "p@privaterelay.appleid.com"}}}});
    std::optional<SignInIdentity> identity;
    AppleLogin::signInForIdentity([&](bool success, const SignInIdentity& given) {
        EXPECT_TRUE(success);
        identity = given;
    });
    ASSERT_TRUE(runUntil([&] { return identity.has_value(); }));
    EXPECT_EQ(identity->value, "000987.feedc0de.1234");
    const Value claims = tokenClaims(identity->identityToken);
    EXPECT_EQ(claims["iss"], "https://appleid.apple.com");
    EXPECT_EQ(claims["aud"], "com.corvane.tests");
    EXPECT_EQ(claims["sub"], "000987.feedc0de.1234");
    EXPECT_EQ(claims["email"], "p@privaterelay.appleid.com");
}

TEST_F(AppleLoginTest, ErrorsAreLoggedWithTheirTextAndAnswerNothing) {
    // Codes 1000 to 1004 each have their own text and 1005 has empty text; each is checked through
    // errorText and the last log line.
    const std::vector<std::pair<int, std::string>> cases = {
        {1000, "授权请求发生未知原因错误"}, {1001, "您取消了授权请求"}, {1002, "授权请求无响应"},
        {1003, "未能处理授权请求"},         {1004, "授权请求失败"},     {1005, ""},
    };
    SignInOutcome outcome;
    for (const auto& [code, text] : cases) {
        log().clear();
        setDevice({{"apple", {{"answer", "error"}, {"errorCode", code}}}});
        // One outcome is shared by all cases, and its calls must still be zero at the end: no
        // error ever answers.
        AppleLogin::signIn(recordInto(outcome));
        runFor(platform::seconds(2));
        EXPECT_EQ(AppleLogin::errorText(code), text);
        EXPECT_TRUE(log().contains("错误信息  ")) << code;
        EXPECT_EQ(log().lines().back(), "errorMsg - " + text) << code;
    }
    EXPECT_EQ(outcome.calls, 0);
    // An error remembers no user.
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("userIdentifier"));
}

TEST_F(AppleLoginTest, OtherCredentialsAnswerByKind) {
    SignInOutcome outcome;
    // A password credential logs its username, keeps the scripted password out of the log, and
    // answers nothing.
    setDevice({{"apple", {{"answer", "password"}, {"user", "keychain-user"}}}});
    AppleLogin::signIn(recordInto(outcome));
    runFor(platform::seconds(2));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_TRUE(log().contains("username - keychain-user"));
    EXPECT_FALSE(log().contains("scripted-password"));

    // A credential of an unknown kind answers failure exactly once.
    setDevice({{"apple", {{"answer", "other"}}}});
    AppleLogin::signIn(recordInto(outcome));
    runUntil([&] { return outcome.calls > 0; });
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(log().contains("授权信息不符"));
}

TEST_F(AppleLoginTest, BelowThirteenAnswersFailureAtOnce) {
    // Below 13 the call answers failure synchronously and never reaches the authorization
    // controller, whose journal stays empty.
    setDevice({{"systemVersion", "12.5.7"}});
    SignInOutcome outcome;
    AppleLogin::signIn(recordInto(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(platform::apple_auth::AuthorizationController::journal(), Value::array());
}

TEST_F(AppleLoginTest, WithoutAKeyWindowTheRequestIsNotHandled) {
    // Dropping the fixture's window leaves no key window, and the request ends by logging the text
    // for code 1003.
    window_.reset();
    SignInOutcome outcome;
    AppleLogin::signIn(recordInto(outcome));
    runFor(platform::seconds(2));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(log().lines().back(), "errorMsg - 未能处理授权请求");
}

TEST_F(AppleLoginTest, ASecondSignInTakesBothAnswers) {
    SignInOutcome first;
    SignInOutcome second;
    AppleLogin::signIn(recordInto(first));
    AppleLogin::signIn(recordInto(second));
    // The second sign-in takes over: its completion receives both answers and the first receives
    // none.
    runUntil([&] { return second.calls >= 2; });
    runFor(platform::seconds(1));
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 2);
    EXPECT_TRUE(second.success);
}

}  // namespace
}  // namespace corvane
