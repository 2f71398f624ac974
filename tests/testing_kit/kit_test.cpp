// The test kit from a studio's side: a game's delegate, a fresh app and the sandbox server in the process,
// the player's taps through screen automation, the store and the sign-in services scripted, and the server's
// state read back.
#include <Corvane/Corvane.h>
#include <Corvane/Testing/Testing.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace corvane::testing;
using corvane::ScreenAutomation;

// Records every delegate callback in arrival order so a test can wait on them and count them
// afterwards; the second loginFinished argument is ignored.
class Game : public corvane::PlatformDelegate {
  public:
    std::vector<corvane::Dictionary> logins;
    std::vector<corvane::Dictionary> binds;
    std::vector<corvane::Dictionary> payResults;
    std::vector<corvane::Credit> credits;

    void loginFinished(const corvane::Dictionary& user, bool) override { logins.push_back(user); }
    void bindFinished(const corvane::Dictionary& result) override { binds.push_back(result); }
    void payFinished(const std::string&, const corvane::Dictionary& result) override {
        payResults.push_back(result);
    }
    void purchaseCredited(const corvane::Credit& credit) override { credits.push_back(credit); }
};

// The app under test sells two store products.
AppSettings gameApp() {
    AppSettings settings;
    settings.products = {{"gem.100", "0.99"}, {"pass.season", "9.99", false}};
    return settings;
}

// Strings come back bare and other values as their JSON text, so a numeric uid 42 gives "42"; a
// missing key or a non-object gives "".
std::string textOf(const corvane::Dictionary& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return {};
    return object[key].is_string() ? object[key].get<std::string>() : object[key].dump();
}

class KitTest : public ::testing::Test {
  protected:
    // app is declared before server because the server is built from app.serverSettings(), and
    // members are built in declaration order.
    TestApp app{gameApp()};
    SandboxServer server{app.serverSettings()};
    std::shared_ptr<Game> game = std::make_shared<Game>();

    // Every test starts with the sandbox server running; a test that needs it down stops it
    // itself.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // What the game's launch does: the delegate, appDidLaunch and initSDK against the in-process server.
    void launch() {
        // The delegate is set before appDidLaunch and initSDK so no callback from them is missed.
        corvane::SDKManager::shared().delegate = game;
        corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "kit2adjust7token");
        bool answered = false;
        bool ok = false;
        // The completion only sets flags; runUntil pumps the main loop until it fires, and a fatal
        // assertion here leaves only launch(), not the calling test.
        corvane::SDKEntry::shared().initSDK(
            "2001", "1001", server.url(),
            [&](const corvane::Dictionary&, bool success, const corvane::Error&) {
                answered = true;
                ok = success;
            });
        ASSERT_TRUE(MainLoop::runUntil([&] { return answered; }));
        ASSERT_TRUE(ok);
    }

    // Taps the element once it is shown and takes the tap (a panel still sliding in may not yet).
    static bool tapWhenShown(const std::string& id) {
        // Both checks run on each pass, so a tap refused while the element is still moving is
        // tried again until runUntil gives up.
        return MainLoop::runUntil([&] { return ScreenAutomation::isShown(id) && ScreenAutomation::tap(id); });
    }

    // Returns "" when no login arrived; the EXPECTs have already recorded the failure and the
    // caller goes on.
    std::string loginAsGuest() {
        corvane::SDKManager::shared().showLogin();
        EXPECT_TRUE(tapWhenShown("menu.guest"));
        EXPECT_TRUE(MainLoop::runUntil([&] { return !game->logins.empty(); }));
        return game->logins.empty() ? std::string() : textOf(game->logins.back(), "uid");
    }

    // Every order carries the same price, server id and role whatever the product.
    void pay(const std::string& product) {
        corvane::PayOrder order;
        order.productid = product;
        order.productname = product;
        order.money = "0.99";
        order.sid = "1";
        order.roleid = "kit-hero";
        order.rolename = "Kit Hero";
        corvane::SDKManager::shared().pay(order);
    }
};

// One guest login must create exactly one account, with no bindings, through one /users/create
// request.
TEST_F(KitTest, GuestLoginIsTheAccountTheServerHolds) {
    launch();
    const std::string uid = loginAsGuest();

    const auto accounts = server.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].uid, uid);
    EXPECT_TRUE(accounts[0].bindings.empty());
    EXPECT_EQ(server.requestCount("/users/create"), 1);
}

TEST_F(KitTest, GuestBindsAnEmailWithTheCodeTheServerSent) {
    launch();
    const std::string uid = loginAsGuest();
    const std::string email = "kit.player@example.com";

    // After a guest login the SDK offers to bind an e-mail address.
    ASSERT_TRUE(tapWhenShown("form.account"));
    // The text goes into the field the previous tap focused.
    ASSERT_TRUE(ScreenAutomation::typeText(email));
    ASSERT_TRUE(tapWhenShown("form.getCode"));
    // The code is read from the server's state once issued, as a player would read it from the
    // e-mail.
    ASSERT_TRUE(MainLoop::runUntil([&] { return server.latestCode(email).has_value(); }));
    ASSERT_TRUE(tapWhenShown("form.code"));
    ASSERT_TRUE(ScreenAutomation::typeText(*server.latestCode(email)));
    ASSERT_TRUE(tapWhenShown("form.confirm"));
    // Waits on the server rather than the delegate, since success shows as the account's "email"
    // binding.
    ASSERT_TRUE(MainLoop::runUntil([&] {
        auto account = server.account(uid);
        return account && account->bindings.count("email");
    }));

    EXPECT_EQ(server.account(uid)->bindings.at("email"), email);
    // Binding must attach to the guest account, not create a second one.
    EXPECT_EQ(server.accounts().size(), 1u);
}

// One row per store outcome: what the store reports first, the step that follows, and how many
// credits must result.
struct PaymentCase {
    const char* name;
    PaymentOutcome outcome;
    // What the player or the store does once the payment has its first outcome.
    enum class Then { Nothing, Approve, Decline, Resolve } then;
    int credits;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const PaymentCase& c, std::ostream* out) {
    *out << c.name;
}

class PaymentTest : public KitTest, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(PaymentTest, CreditsExactlyWhatTheStoreBought) {
    const PaymentCase& c = GetParam();
    launch();
    const std::string uid = loginAsGuest();
    // Queued before pay() so the purchase it starts gets this outcome.
    Store::nextOutcomes({c.outcome});
    pay("gem.100");

    switch (c.then) {
        case PaymentCase::Then::Nothing:
            break;
        case PaymentCase::Then::Approve:
        // A deferred purchase shows up as unfinished in state "deferred"; its id is read once it
        // appears and the test then approves or declines it.
        case PaymentCase::Then::Decline: {
            ASSERT_TRUE(MainLoop::runUntil([] {
                auto unfinished = Store::unfinished();
                return !unfinished.empty() && unfinished[0].state == "deferred";
            }));
            const std::string id = Store::unfinished()[0].id;
            ASSERT_TRUE(c.then == PaymentCase::Then::Approve ? Store::approveDeferred(id)
                                                             : Store::declineDeferred(id));
            break;
        }
        case PaymentCase::Then::Resolve:
            // The interrupted payment first reports to the game; only then is exactly one
            // interrupted transaction expected and resolved.
            ASSERT_TRUE(MainLoop::runUntil([&] { return !game->payResults.empty(); }));
            ASSERT_EQ(Store::interrupted().size(), 1u);
            ASSERT_TRUE(Store::resolveInterrupted(Store::interrupted()[0].id));
            break;
    }
    // Waits for a credit when one is expected, otherwise for the pay result that carries the
    // failure.
    if (c.credits > 0) {
        ASSERT_TRUE(MainLoop::runUntil([&] { return !game->credits.empty(); }));
    } else {
        ASSERT_TRUE(MainLoop::runUntil([&] { return !game->payResults.empty(); }));
    }
    // Five more seconds of the loop let any duplicate credit or late retry arrive before the
    // counts are checked.
    MainLoop::runFor(std::chrono::seconds(5));

    EXPECT_EQ(static_cast<int>(game->credits.size()), c.credits);
    EXPECT_EQ(static_cast<int>(server.credits().size()), c.credits);
    // Every server credit must belong to the logged-in guest.
    for (const auto& credit : server.credits()) EXPECT_EQ(credit.uid, uid);
    EXPECT_TRUE(Store::unfinished().empty());
    // The attribution event is counted once per credit, so the failing cases must send none.
    EXPECT_EQ(Attribution::count("pay001"), c.credits);
    if (c.credits == 0) EXPECT_NE(corvane::errorOf(game->payResults.back()).code, corvane::ErrorCode::None);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PaymentTest,
    ::testing::Values(
        PaymentCase{"Purchased", PaymentOutcome::Purchased, PaymentCase::Then::Nothing, 1},
        PaymentCase{"Cancelled", PaymentOutcome::Cancelled, PaymentCase::Then::Nothing, 0},
        PaymentCase{"Failed", PaymentOutcome::Failed, PaymentCase::Then::Nothing, 0},
        PaymentCase{"DeferredApproved", PaymentOutcome::Deferred, PaymentCase::Then::Approve, 1},
        PaymentCase{"DeferredDeclined", PaymentOutcome::Deferred, PaymentCase::Then::Decline, 0},
        PaymentCase{"InterruptedResolved", PaymentOutcome::Interrupted, PaymentCase::Then::Resolve, 1}),
    [](const ::testing::TestParamInfo<PaymentCase>& info) { return std::string(info.param.name); });

// The server credits and the answer is lost; the app hears of the credit only after a restart, once.
TEST_F(KitTest, CreditLostOnTheWayIsHeardOnceAfterARestart) {
    launch();
    loginAsGuest();
    // Arms the drop for the next /orders/iosPay call, so the app then logs that verification got
    // no answer.
    server.dropAfterWriteNext("/orders/iosPay", 8);
    pay("gem.100");
    ASSERT_TRUE(MainLoop::runUntil([&] { return app.logContains("Purchase verification got no answer"); }));
    // The pause lets whatever the app does after the lost answer finish before the drop is
    // cleared.
    MainLoop::runFor(std::chrono::seconds(5));
    server.clearFaults();

    // After a restart and a second launch the pending credit must reach the game exactly once.
    app.restart();
    launch();
    ASSERT_TRUE(MainLoop::runUntil([&] { return !game->credits.empty(); }));
    // A further wait catches any second delivery before counting.
    MainLoop::runFor(std::chrono::seconds(5));

    EXPECT_EQ(game->credits.size(), 1u);
    EXPECT_EQ(server.credits().size(), 1u);
    EXPECT_TRUE(Store::unfinished().empty());
}

// One row per sign-in service: script installs the scripted answer, entry is the panel's button,
// and kind and bound are the binding the server must hold.
struct SignInCase {
    const char* name;
    const char* entry;  // the first-login panel's entry
    void (*script)(const SignInAnswer&);
    const char* kind;  // the binding the server keeps
    SignInAnswer answer;
    std::string bound;  // the value bound
};

void PrintTo(const SignInCase& c, std::ostream* out) {
    *out << c.name;
}

class SignInTest : public KitTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInTest, TheChosenIdentityIsTheAccount) {
    const SignInCase& c = GetParam();
    // Scripted before launch so the answer is in place when the tap reaches the service.
    c.script(c.answer);
    launch();
    corvane::SDKManager::shared().showLogin();
    ASSERT_TRUE(tapWhenShown(c.entry));
    ASSERT_TRUE(MainLoop::runUntil([&] { return !game->logins.empty(); }));

    const auto accounts = server.accounts();
    ASSERT_EQ(accounts.size(), 1u);
    // The delegate's uid must match the only account the server holds.
    EXPECT_EQ(accounts[0].uid, textOf(game->logins[0], "uid"));
    ASSERT_TRUE(accounts[0].bindings.count(c.kind));
    EXPECT_EQ(accounts[0].bindings.at(c.kind), c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Services, SignInTest,
    ::testing::Values(SignInCase{"Google", "menu.google", SignIn::google, "google",
                                 SignInAnswer::success("1098765", "kit.player@gmail.com"),
                                 "kit.player@gmail.com"},
                      SignInCase{"Apple", "menu.apple", SignIn::apple, "apple",
                                 SignInAnswer::success("000777.kitplayer.0001"), "000777.kitplayer.0001"}),
    [](const ::testing::TestParamInfo<SignInCase>& info) { return std::string(info.param.name); });

// The advertising identifier reaches the server only once the player allowed tracking.
TEST_F(KitTest, TrackingAnswerDecidesTheAdvertisingIdentifierSent) {
    // Tracking is authorised before launch so the guest-creation request can carry the identifier.
    const std::string advertisingId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    Tracking::set(TrackingStatus::Authorized, TrackingStatus::Authorized, std::chrono::milliseconds(0),
                  advertisingId);
    launch();
    loginAsGuest();

    // The last /users/create request as the server read it; its "idfa" field must be exactly the
    // scripted identifier.
    auto sent = server.lastRequest("/users/create");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["idfa"], advertisingId);
}

// A cancelled sign-in logs nobody in and leaves the panel for another choice; the server holds nothing.
TEST_F(KitTest, CancelledSignInLeavesThePanel) {
    // The Google sign-in is scripted to cancel.
    SignIn::google(SignInAnswer::cancel());
    launch();
    corvane::SDKManager::shared().showLogin();
    ASSERT_TRUE(tapWhenShown("menu.google"));
    // A fixed wait, since what is checked is that nothing happens.
    MainLoop::runFor(std::chrono::seconds(5));

    EXPECT_TRUE(game->logins.empty());
    // The guest entry still shown means the panel stayed open.
    EXPECT_TRUE(ScreenAutomation::isShown("menu.guest"));
    EXPECT_TRUE(server.accounts().empty());
}

// The server is down when the game starts: initSDK fails and says why; once the server is up, showLogin
// activates and offers the panel.
TEST_F(KitTest, ServerDownAtLaunchThenUp) {
    // The launch steps are repeated by hand because launch() asserts that initSDK succeeds.
    server.stop();
    corvane::SDKManager::shared().delegate = game;
    corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "kit2adjust7token");
    std::optional<corvane::Error> failure;
    corvane::SDKEntry::shared().initSDK(
        "2001", "1001", server.url(),
        [&](const corvane::Dictionary&, bool, const corvane::Error& error) { failure = error; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return failure.has_value(); }));
    // An unreachable server must be reported as CannotConnect.
    EXPECT_EQ(failure->code, corvane::ErrorCode::CannotConnect);

    ASSERT_TRUE(server.start());
    // No second initSDK: showLogin itself must reach the server now that it is up.
    loginAsGuest();
    EXPECT_EQ(server.accounts().size(), 1u);
}

// A request the server answers too late fails as a time-out; the player's next tap logs in.
TEST_F(KitTest, TimedOutGuestLoginCanBeTriedAgain) {
    launch();
    // The app's time-out and the server's answer delay for the first /users/create are both 300
    // ms.
    app.setRequestTimeout(std::chrono::milliseconds(300));
    server.timeOutNext("/users/create", 1, std::chrono::milliseconds(300));
    corvane::SDKManager::shared().showLogin();
    ASSERT_TRUE(tapWhenShown("menu.guest"));
    // The request must reach the server once; the three-second run then shows that no late login
    // arrives.
    ASSERT_TRUE(MainLoop::runUntil([&] { return server.requestCount("/users/create") == 1; }));
    MainLoop::runFor(std::chrono::seconds(3));
    EXPECT_TRUE(game->logins.empty());

    // With a longer time-out the second tap succeeds, and the count of 2 shows the timed-out
    // attempt reached the server too.
    app.setRequestTimeout(std::chrono::seconds(10));
    ASSERT_TRUE(tapWhenShown("menu.guest"));
    ASSERT_TRUE(MainLoop::runUntil([&] { return !game->logins.empty(); }));
    const std::string uid = textOf(game->logins[0], "uid");
    EXPECT_TRUE(server.account(uid).has_value());
    EXPECT_EQ(server.requestCount("/users/create"), 2);
}

// A server restart keeps what it holds; settings patched while it is down apply when it comes back.
TEST_F(KitTest, ServerRestartKeepsItsData) {
    launch();
    const std::string uid = loginAsGuest();
    server.stop();
    // Settings are patched while the server is stopped and must show once it starts again.
    ASSERT_TRUE(server.patchSettings(R"({"orders": {"products": {"gem.500": 499}}})"));
    ASSERT_TRUE(server.start());
    EXPECT_NE(server.settings().find("gem.500"), std::string::npos);

    EXPECT_EQ(server.accounts().size(), 1u);
    EXPECT_EQ(server.accounts()[0].uid, uid);
    // A full restart must keep the account as well.
    ASSERT_TRUE(server.restart());
    EXPECT_EQ(server.accounts()[0].uid, uid);
}

}  // namespace
