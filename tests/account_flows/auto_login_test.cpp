// The silent re-login with the stored user, guest creation, and the SDK entry's re-login at launch.
#include "Corvane/SDKEntry.h"
#include "account_flows_fixture.h"

namespace corvane::testing {
namespace {

// Uses the fixture as it stands; tests that need a configuration call activate first.
class AutoLoginTest : public AccountFlowsTest {};

// Without activation there is no configuration, so autoLogin must answer once with failure, null
// data, code 0 and no message, and neither create nor log in.
TEST_F(AutoLoginTest, WithoutConfigurationSendsNothing) {
    RequestAnswer answer;
    AccountService::autoLogin(record(answer));
    // settleNetwork rather than waitFor, so the single call is counted after any pending work has
    // run.
    settleNetwork();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.data.is_null());
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.message, "");
    EXPECT_EQ(requests("/users/create") + requests("/users/login"), 0);
    EXPECT_FALSE(hasStoredUser());
}

TEST_F(AutoLoginTest, WithoutUserCreatesAGuestAndReportsTheSignUp) {
    activate();
    RequestAnswer answer;
    AccountService::autoLogin(record(answer));
    waitFor(answer);
    ASSERT_TRUE(answer.success) << answer.message;
    // The create request is marked as a registration.
    EXPECT_EQ(lastFields("/users/create").at("type"), "reg");
    EXPECT_EQ(requests("/users/login"), 0);
    const Value user = storedUser();
    // The stored user is exactly the data handed to the completion.
    EXPECT_EQ(user, answer.data);
    EXPECT_FALSE(platform::textForm(platform::field(user, "uid")).empty());
    EXPECT_FALSE(platform::textForm(platform::field(user, "token")).empty());
    // Activation's own events come first; the guest's sign-up pair follows in order.
    const auto events = trackedEvents();
    // Asserted first so the slice of the last two events below cannot start before the beginning.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"sgn001", "sgn002"}));
}

TEST_F(AutoLoginTest, WithUserLogsInAgainAndReplacesTheRecord) {
    activate();
    Value guest = createGuest();
    // The stale copy differs from the server's record in mobile, so a record kept instead of
    // replaced would still show it.
    Value stale = guest;
    stale["mobile"] = "stale, replaced by the answer";
    KeychainStore::saveObject(kUserInforKey, stale);

    RequestAnswer answer;
    AccountService::autoLogin(record(answer));
    waitFor(answer);
    ASSERT_TRUE(answer.success) << answer.message;
    // The login request carries the stored user's username and uid.
    const auto request = server->lastRequest("/users/login");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fields.at("type"), "login");
    EXPECT_EQ(request->fields.at("username"), guest["username"].get<std::string>());
    EXPECT_EQ(request->fields.at("uid"), guest["uid"].get<std::string>());
    // The session travels as a header only.
    EXPECT_EQ(request->fields.count("token"), 0u);
    EXPECT_EQ(request->tokenHeader, guest["token"].get<std::string>());
    EXPECT_EQ(storedUser(), answer.data);
    // The answer replaced the stale record wholesale, so mobile is empty again.
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "mobile")), "");
    const auto events = trackedEvents();
    // A re-login tracks the login pair, not the sign-up pair.
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"lgn001", "lgn002"}));
}

TEST_F(AutoLoginTest, KeepsTheStoredUserWhenTheReloginFails) {
    activate();
    const Value guest = createGuest();
    const std::string uid = guest["uid"].get<std::string>();
    // Each case arranges one failure before autoLogin: a revoked session makes the server answer
    // 203, and a forced HTTP 500 on the login endpoint stands for a transport failure with its own
    // message.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::int64_t code;
        std::string message;
    } cases[] = {
        {"refused session", [&] { server->revokeSessions(uid); }, 203,
         "Your session has expired. Please log in again."},
        {"transport failure", [&] { server->httpStatusNext("/users/login", 1, 500); }, 500, "服务器异常！"},
    };
    for (const auto& c : cases) {
        c.arrange();
        // The mark is taken after arranging, so only toasts from this autoLogin are counted.
        const std::size_t mark = toastMark();
        RequestAnswer answer;
        AccountService::autoLogin(record(answer));
        waitFor(answer);
        EXPECT_FALSE(answer.success) << c.name;
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_EQ(answer.message, c.message) << c.name;
        // Neither failure may overwrite or remove the guest kept in the keychain.
        EXPECT_EQ(storedUser(), guest) << c.name;
        // A 203 is an answer the callers act on; anything else is explained to the player.
        const auto toasts = toastMessagesSince(mark);
        EXPECT_EQ(toasts, c.code == 203 ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.name;
    }
}

TEST_F(AutoLoginTest, ReloginIfNeededRefreshesOnlyAStoredUser) {
    activate();
    // Before any user is stored, reloginIfNeeded must send nothing at all.
    SDKEntry::shared().reloginIfNeeded();
    settleNetwork();
    EXPECT_EQ(requests("/users/login") + requests("/users/create"), 0);

    const Value guest = createGuest();
    Value stale = guest;
    stale["email"] = "stale@example.com";
    KeychainStore::saveObject(kUserInforKey, stale);
    SDKEntry::shared().reloginIfNeeded();
    // reloginIfNeeded takes no completion, so the test waits on the server's request count
    // instead.
    ASSERT_TRUE(runUntil([&] { return requests("/users/login") == 1; }));
    settleNetwork();
    EXPECT_EQ(lastFields("/users/login").at("uid"), guest["uid"].get<std::string>());
    // The stale e-mail was replaced by the server's record, which has none.
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "email")), "");
}

TEST_F(AutoLoginTest, GuestLoginTellsThePlayerAndAnswersAsSDKLogin) {
    activate();
    // A created guest shows one success toast and a refused one shows only the server's reason as
    // an error; in both, the answer comes from the SDK login entrance and the progress HUD is
    // hidden afterwards.
    const struct {
        const char* name;
        bool fail;
        std::vector<std::string> toasts;
        uikit::ToastStyle lastStyle;
    } cases[] = {
        {"created", false, {text("登录成功")}, uikit::ToastStyle::Success},
        // One failure, one toast: the server's reason.
        {"refused", true, {"registration closed"}, uikit::ToastStyle::Error},
    };
    for (const auto& c : cases) {
        // Only the failing case arranges a refusal, and it covers just the next create request.
        if (c.fail) server->failNext("/users/create", 1, 500, "registration closed");
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        AccountService::guestLogin(record(answer));
        waitFor(answer);
        EXPECT_EQ(answer.entrance, kEntranceSDKLogin) << c.name;
        EXPECT_EQ(answer.code, c.fail ? 500 : 200) << c.name;
        EXPECT_EQ(answer.success, !c.fail) << c.name;
        EXPECT_EQ(toastMessagesSince(mark), c.toasts) << c.name;
        // Safe to take back here because every case expects at least one toast.
        EXPECT_EQ(toastsSince(mark).back().style, c.lastStyle) << c.name;
        EXPECT_FALSE(uikit::ProgressHUD::isVisible()) << c.name;
    }
}

TEST_F(AutoLoginTest, GuestLoginAndBindEmailReportsTheLoginOnlyWhenTheGuestExists) {
    activate();
    int loginCalls = 0;
    int bindCalls = 0;
    Value loginData;
    auto onLogin = [&](EntranceType entrance, const Value& data, bool success) {
        ++loginCalls;
        EXPECT_EQ(entrance, kEntranceSDKLogin);
        EXPECT_TRUE(success);
        loginData = data;
    };
    auto onBind = [&](EntranceType, const Value&, bool) { ++bindCalls; };

    // The first call's create is refused, so the login completion must not run and no user may be
    // stored.
    server->failNext("/users/create", 1, 500, "registration closed");
    AccountService::guestLoginAndBindEmail(host, onLogin, onBind);
    // Waits on the server's count because no completion runs when the create fails.
    ASSERT_TRUE(runUntil([&] { return requests("/users/create") == 1; }));
    settleNetwork();
    EXPECT_EQ(loginCalls, 0);
    EXPECT_FALSE(hasStoredUser());

    // The second call creates the guest, and the login completion receives exactly the stored
    // user.
    AccountService::guestLoginAndBindEmail(host, onLogin, onBind);
    ASSERT_TRUE(runUntil([&] { return loginCalls == 1; }));
    settleNetwork();
    EXPECT_EQ(loginData, storedUser());
    // Nothing here completes a bind, so the bind completion is never called.
    EXPECT_EQ(bindCalls, 0);
}

}  // namespace
}  // namespace corvane::testing
