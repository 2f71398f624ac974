// Logins with a sign-in method: what the login request carries, the events, the stored user, and what a
// refused or failed login tells the player.
#include "account_flows_fixture.h"

namespace corvane::testing {
namespace {

class LoginTest : public AccountFlowsTest {
  protected:
    // Each test starts from the base fixture's SetUp and then activate(), so every login below
    // runs against an activated SDK.
    void SetUp() override {
        AccountFlowsTest::SetUp();
        activate();
    }
};

TEST_F(LoginTest, EmailLoginSendsTheModelAndStoresTheUser) {
    const std::string code = requestCode("player@example.com", kEntrancePanelLogin);
    // The event count and toast mark are taken after requestCode, so the code request's own events
    // and toasts are left out and only what the login adds is compared.
    const std::size_t eventsBefore = trackedEvents().size();
    const std::size_t mark = toastMark();
    FlowAnswer answer;
    AccountService::loginEmail("player@example.com", code, kEntrancePanelLogin, record(answer));
    waitFor(answer);
    EXPECT_EQ(answer.entrance, kEntrancePanelLogin);
    EXPECT_EQ(answer.code, 200);
    ASSERT_TRUE(answer.success);

    // lastFields reads the form of the latest /users/login request, so these checks see what
    // loginEmail sent rather than what the server answered.
    const auto fields = lastFields("/users/login");
    EXPECT_EQ(fields.at("type"), "email");
    EXPECT_EQ(fields.at("username"), "player@example.com");
    EXPECT_EQ(fields.at("verify"), code);
    // extension travels as JSON text; parsing it compares the object's content, so key order and
    // spacing in the text don't matter.
    EXPECT_EQ(platform::parseJSON(fields.at("extension")),
              (Value{{"email", "player@example.com"}, {"verify", code}}));
    // The stored user must be exactly the data the flow answered with, not a subset of it.
    EXPECT_EQ(storedUser(), answer.data);
    EXPECT_EQ(storedUser()["email"], "player@example.com");
    EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("登录成功")});
    const auto events = trackedEvents();
    // Only events after eventsBefore are compared: with 5 events before the login, entries 5 and 6
    // must be lgn001 then lgn002, and there must be nothing after them.
    EXPECT_EQ(
        std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(eventsBefore), events.end()),
        (std::vector<std::string>{"lgn001", "lgn002"}));
}

TEST_F(LoginTest, EachSignInMethodLogsInWithItsIdentity) {
    // A kit's sign-in goes with the identity token the kit handed over, which the server believes.
    const std::string appleIdToken = appleToken("001234.abcd.0002");
    const std::string googleIdToken = googleToken("player@gmail.com");
    // Each case pairs a sign-in call with the request fields it must send and the stored-user key
    // that must hold the identity; the phone call takes no entrance argument, yet its answer must
    // report kEntranceSDKLogin.
    const struct {
        const char* name;
        std::function<void(AccountService::FlowResult)> run;
        EntranceType entrance;
        const char* type;
        const char* username;
        Value extension;
        const char* storedField;
    } cases[] = {
        {"phone",
         [this](auto done) {
             // The code is requested inside the lambda, so it is issued at this case's turn in the
             // loop, just before loginPhone sends it.
             AccountService::loginPhone("1099900001", "82",
                                        requestCode("1099900001", kEntrancePanelLogin, true), done);
         },
         kEntranceSDKLogin, "mobile", "1099900001", Value{{"mobile", "1099900001"}, {"code", "82"}},
         "mobile"},
        {"apple",
         [&](auto done) {
             AccountService::loginApple("001234.abcd.0002", kEntrancePanelLogin, done, appleIdToken);
         },
         kEntrancePanelLogin, "apple", "001234.abcd.0002",
         Value{{"apple", "001234.abcd.0002"}, {"idToken", appleIdToken}}, "apple"},
        {"google",
         [&](auto done) {
             AccountService::loginGoogle("player@gmail.com", kEntranceSDKLogin, done, googleIdToken);
         },
         kEntranceSDKLogin, "google", "player@gmail.com",
         Value{{"google", "player@gmail.com"}, {"idToken", googleIdToken}}, "google"},
    };
    // The cases share one fixture, so each login replaces the user the previous case stored, and
    // lastFields and storedUser read only this case's request and result.
    for (const auto& c : cases) {
        FlowAnswer answer;
        c.run(record(answer));
        waitFor(answer);
        ASSERT_TRUE(answer.success) << c.name;
        EXPECT_EQ(answer.entrance, c.entrance) << c.name;
        const auto fields = lastFields("/users/login");
        EXPECT_EQ(fields.at("type"), c.type);
        EXPECT_EQ(fields.at("username"), c.username);
        // value_or(Value()) turns a missing or unparsable extension into an empty value, so the
        // comparison fails instead of throwing.
        auto extension = platform::parseJSON(fields.at("extension")).value_or(Value());
        // The expected extensions leave verify out, so any verify entry the flow adds is dropped
        // before the comparison and isn't checked here.
        extension.erase("verify");
        EXPECT_EQ(extension, c.extension) << c.name;
        // storedField names the key that holds the identity; for example, the phone case needs
        // mobile to equal 1099900001.
        EXPECT_EQ(storedUser()[c.storedField], c.username) << c.name;
    }
}

TEST_F(LoginTest, RefusedAndFailedLoginsKeepTheUserAndSayWhy) {
    // The guest is created before any case and must stay the stored user through every failure
    // below.
    const Value guest = createGuest();
    const std::string code = requestCode("refused@example.com", kEntrancePanelLogin);
    // wrong always differs from the issued code: if the code is 000000, 111111 is used instead, so
    // the wrong-code case can't pass by chance.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::int64_t code;
        std::vector<std::string> toasts;
    } cases[] = {
        // 412 is an answer: the login request stays silent and the processing shows the server's reason once.
        {"wrong code", [] {}, 412, {"The verification code is wrong or has expired."}},
        // One failure, one toast: the transport's message, or the server's.
        {"transport failure",
         [this] { server->httpStatusNext("/users/login", 1, 500); },
         500,
         {"服务器异常！"}},
        {"server error",
         [this] { server->failNext("/users/login", 1, 500, "database down"); },
         500,
         {"database down"}},
        // A "success" without the account is no login: the flow's own failure text, nothing stored.
        {"success without result",
         [this] { server->answerNext("/users/login", 1, R"({"code":200,"msg":"success"})"); },
         0,
         {text("登录失败")}},
        {"success with a text result",
         [this] { server->answerNext("/users/login", 1, R"({"code":200,"msg":"success","result":"x"})"); },
         0,
         {text("登录失败")}},
    };
    for (const auto& c : cases) {
        // arrange queues the case's server fault for /users/login before the marks are taken;
        // every case then sends the wrong code, and the queued answer decides the outcome.
        c.arrange();
        const std::size_t eventsBefore = trackedEvents().size();
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        AccountService::loginEmail("refused@example.com", wrong, kEntrancePanelLogin, record(answer));
        waitFor(answer);
        EXPECT_EQ(answer.entrance, kEntrancePanelLogin) << c.name;
        // The two malformed-success cases expect code 0: the server said 200, but the flow does
        // not accept the answer as a login.
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_FALSE(answer.success) << c.name;
        EXPECT_EQ(toastMessagesSince(mark), c.toasts) << c.name;
        // A failed login tracks no events at all, unlike the two a successful one records.
        EXPECT_EQ(trackedEvents().size(), eventsBefore) << c.name;
        EXPECT_EQ(storedUser(), guest) << c.name;
        // The progress HUD must be gone after every outcome, malformed answers included.
        EXPECT_FALSE(uikit::ProgressHUD::isVisible()) << c.name;
    }
}

// A sign-in is the kit's word, not the caller's: one that comes without the kit's token, or with another
// user's, logs nobody in, and the player is told why.
TEST_F(LoginTest, AKitSignInWithoutItsOwnTokenLogsNobodyIn) {
    const Value guest = createGuest();
    const struct {
        const char* name;
        std::function<void(AccountService::FlowResult)> run;
    } cases[] = {
        {"google without a token",
         [](auto done) { AccountService::loginGoogle("victim@gmail.com", kEntrancePanelLogin, done); }},
        {"google with another account's token",
         [](auto done) {
             AccountService::loginGoogle("victim@gmail.com", kEntrancePanelLogin, done,
                                         googleToken("me@gmail.com"));
         }},
        {"apple without a token",
         [](auto done) { AccountService::loginApple("victim.apple", kEntrancePanelLogin, done); }},
    };
    for (const auto& c : cases) {
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        c.run(record(answer));
        waitFor(answer);
        EXPECT_FALSE(answer.success) << c.name;
        // Every refused kit sign-in answers 401 with a single toast; only the substring identity
        // token is checked, so the rest of the wording is free.
        EXPECT_EQ(answer.code, 401) << c.name;
        const auto toasts = toastMessagesSince(mark);
        ASSERT_EQ(toasts.size(), 1u) << c.name;
        EXPECT_NE(toasts[0].find("identity token"), std::string::npos) << c.name << ": " << toasts[0];
        EXPECT_EQ(storedUser(), guest) << c.name;
    }
}

TEST_F(LoginTest, AFailedGuestCreationIsToldOnceAndStoresNothing) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> toasts;
    } cases[] = {
        {"transport failure", [this] { server->httpStatusNext("/users/create", 1, 500); }, {"服务器异常！"}},
        {"success without result",
         [this] { server->answerNext("/users/create", 1, R"({"code":200,"msg":"success"})"); },
         {text("登录失败")}},
        {"success with a list result",
         [this] { server->answerNext("/users/create", 1, R"({"code":200,"msg":"success","result":[1]})"); },
         {text("登录失败")}},
    };
    for (const auto& c : cases) {
        c.arrange();
        const std::size_t eventsBefore = trackedEvents().size();
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        // guestLogin creates the account on /users/create, where the arranged fault takes effect.
        AccountService::guestLogin(record(answer));
        waitFor(answer);
        // The completion must run exactly once per failure, whichever way the creation failed.
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_FALSE(answer.success) << c.name;
        EXPECT_EQ(toastMessagesSince(mark), c.toasts) << c.name;
        // Nothing at all is stored, not even a result of the wrong type such as the list [1].
        EXPECT_FALSE(hasStoredUser()) << c.name;
        EXPECT_EQ(trackedEvents().size(), eventsBefore) << c.name;
    }
}

}  // namespace
}  // namespace corvane::testing
