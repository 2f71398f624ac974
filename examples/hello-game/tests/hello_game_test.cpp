// Hello Game's tests: the game's integration of Corvane played end to end as a player plays it — a fresh app
// with the game's bundle id, catalog and sign-in settings, the publisher's sandbox server in the test's
// process with what the game's server settings say, the store and the sign-in services scripted, the panels
// tapped through the test kit's player. Only <Corvane/...> and <Corvane/Testing/...> are included.
#include <Corvane/Corvane.h>
#include <Corvane/Testing/Player.h>
#include <Corvane/Testing/Testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane::testing;
using namespace std::chrono_literals;

constexpr const char* kProduct = "com.corvane.hello.coins100";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string textOf(const corvane::Dictionary& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return {};
    return object[key].is_string() ? object[key].get<std::string>() : object[key].dump();
}

// What the game hears from the SDK, in order.
class GameDelegate : public corvane::PlatformDelegate {
  public:
    std::vector<corvane::Dictionary> logins;
    std::vector<corvane::Dictionary> binds;
    std::vector<corvane::Dictionary> payResults;
    std::vector<corvane::Credit> credits;

    void loginFinished(const corvane::Dictionary& user, bool success) override {
        if (success) logins.push_back(user);
    }
    void bindFinished(const corvane::Dictionary& result) override { binds.push_back(result); }
    void payFinished(const std::string&, const corvane::Dictionary& result) override {
        payResults.push_back(result);
    }
    void purchaseCredited(const corvane::Credit& credit) override { credits.push_back(credit); }
};

// Hello Game's app as the game's project lays it out: its bundle id, its store catalog and its Google
// settings.
AppSettings helloApp() {
    AppSettings settings;
    settings.bundleId = "com.corvane.hello";
    settings.name = "HelloGame";
    StoreProduct coins(kProduct, "0.99");
    coins.title = "100 Coins";
    settings.products = {coins};
    settings.googleClientId = "100000000001-corvanehello.apps.example.com";
    settings.bundleFiles = {HELLO_GAME_DIR "/GoogleService-Info.plist"};
    return settings;
}

class HelloGameTest : public ::testing::Test {
  public:
    TestApp app{helloApp()};
    SandboxServer server{app.serverSettings()};
    std::shared_ptr<GameDelegate> game = std::make_shared<GameDelegate>();
    Player player;

    void SetUp() override {
        // What the game's own server settings tell the publisher's server (sandbox.json beside the game).
        ASSERT_TRUE(server.patchSettings(readFile(HELLO_GAME_DIR "/sandbox.json")));
    }

    // The game's launch: its delegate, appDidLaunch and initSDK with its ids, as hello_game.cpp does. Answers
    // whether the SDK started.
    bool launch() {
        corvane::SDKManager::shared().delegate = game;
        corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "hello2adjust7token");
        int answer = -1;
        corvane::SDKEntry::shared().initSDK(
            "2001", "1001", server.url(),
            [&](const corvane::Dictionary&, bool ok, const corvane::Error&) { answer = ok ? 1 : 0; });
        player.waitUntil([&] { return answer >= 0; }, "initSDK's answer", 120s);
        return answer == 1;
    }

    std::string loginAsGuest() {
        corvane::SDKManager::shared().showLogin();
        player.tap(Meaning::GuestEntry);
        player.waitUntil([&] { return !game->logins.empty(); }, "the guest login");
        return textOf(game->logins.back(), "uid");
    }

    // The game's purchase: 100 coins for its hero.
    void buyCoins() {
        corvane::PayOrder order;
        order.productid = kProduct;
        order.productname = "100 Coins";
        order.money = "0.99";
        order.sid = "1";
        order.roleid = "hello-hero";
        order.rolename = "Hello Hero";
        corvane::SDKManager::shared().pay(order);
    }

    // Types an address into the open form, asks for a code, types the code the server sent and confirms.
    void enterCode(const std::string& address) {
        player.type(Meaning::AccountField, address);
        player.tap(Meaning::GetCode);
        player.waitUntil([&] { return server.latestCode(address).has_value(); },
                         "the code sent to " + address);
        player.type(Meaning::CodeField, *server.latestCode(address));
        player.tap(Meaning::Confirm);
    }
};

TEST_F(HelloGameTest, GuestLogsInThenBindsAnEmailByCode) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(launch());
    const std::string uid = loginAsGuest();
    ASSERT_FALSE(uid.empty());

    // After a guest login the SDK offers to bind an e-mail address: this player takes the offer.
    const std::string email = "hello.player@example.com";
    enterCode(email);
    player.waitUntil(
        [&] {
            const auto account = server.account(uid);
            return account && account->bindings.count("email") > 0;
        },
        "the e-mail address bound to the guest");

    EXPECT_EQ(server.account(uid)->bindings.at("email"), email);
    EXPECT_EQ(server.accounts().size(), 1u) << "the guest was bound, not replaced";
    EXPECT_EQ(game->logins.size(), 1u);
}

TEST_F(HelloGameTest, PurchaseIsCreditedOnce) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(launch());
    const std::string uid = loginAsGuest();
    buyCoins();
    player.waitUntil([&] { return !game->credits.empty(); }, "the credit");
    MainLoop::runFor(10s);  // anything late (a second credit, a retry) would arrive by now

    ASSERT_EQ(game->credits.size(), 1u);
    EXPECT_EQ(game->credits[0].productId, kProduct);
    const auto credits = server.credits();
    ASSERT_EQ(credits.size(), 1u);
    EXPECT_EQ(credits[0].uid, uid);
    EXPECT_EQ(credits[0].amount, 99);
    EXPECT_EQ(credits[0].transactionId, game->credits[0].transactionId);
    EXPECT_TRUE(Store::unfinished().empty()) << "the store's transaction was finished";
}

TEST_F(HelloGameTest, CancelledPaymentCreditsNothing) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(launch());
    loginAsGuest();
    Store::nextOutcomes({PaymentOutcome::Cancelled});
    buyCoins();
    player.waitUntil([&] { return !game->payResults.empty(); }, "the payment's outcome");
    MainLoop::runFor(10s);

    EXPECT_NE(corvane::errorOf(game->payResults.back()).code, corvane::ErrorCode::None);
    EXPECT_TRUE(game->credits.empty());
    EXPECT_TRUE(server.credits().empty());
    EXPECT_TRUE(Store::unfinished().empty());
}

// The server credits the purchase but its answer never reaches the app; after a restart the app resends
// what it kept, and the game hears of the credit once, for the one credit the server holds.
TEST_F(HelloGameTest, CreditLostOnTheWayIsHeardOnceAfterARestart) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(launch());
    loginAsGuest();
    server.dropAfterWriteNext("/orders/iosPay", 8);
    buyCoins();
    player.waitUntil([&] { return app.logContains("Purchase verification got no answer"); },
                     "the SDK giving up on the lost answers", 300s);
    MainLoop::runFor(5s);
    EXPECT_EQ(server.credits().size(), 1u) << "the server credited before the answer was lost";
    EXPECT_TRUE(game->credits.empty()) << "no answer reached the app";
    server.clearFaults();

    app.restart();
    ASSERT_TRUE(launch());
    player.waitUntil([&] { return !game->credits.empty(); }, "the credit after the restart");
    MainLoop::runFor(10s);

    EXPECT_EQ(game->credits.size(), 1u);
    EXPECT_EQ(server.credits().size(), 1u);
    EXPECT_TRUE(Store::unfinished().empty());
}

// The publisher's server is down when the game starts: initSDK says so. Once it is up, the game's login
// button (showLogin) starts the SDK again and the player logs in.
TEST_F(HelloGameTest, ServerDownAtLaunchThenUp) {
    const int port = server.choosePort();
    EXPECT_FALSE(launch());
    EXPECT_TRUE(game->logins.empty());
    ASSERT_TRUE(server.start(port));
    EXPECT_FALSE(loginAsGuest().empty());
    EXPECT_EQ(server.accounts().size(), 1u);
}

// Every way a player logs in ends at the maintenance notice while the server is under maintenance.
constexpr const char* kMaintenance =
    R"({"activation": {"mtn": {"switch": 1, "hold": 3600, "notice": "Hello Game is resting until noon."}}})";

struct LoginCase {
    const char* name;
    bool returning;  // the player logged in before the maintenance began and comes back
    void (*login)(HelloGameTest&);
};

void PrintTo(const LoginCase& login, std::ostream* out) {
    *out << login.name;
}

class MaintenanceTest : public HelloGameTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(MaintenanceTest, NoticeFollowsTheLogin) {
    ASSERT_TRUE(server.start());
    // The server says so in its answer to the SDK's start.
    if (!GetParam().returning) ASSERT_TRUE(server.patchSettings(kMaintenance));
    ASSERT_TRUE(launch());
    GetParam().login(*this);

    const corvane::ScreenElement notice = player.waitFor(Meaning::MaintenanceNotice);
    EXPECT_NE(notice.text.find("Hello Game is resting until noon."), std::string::npos) << Player::picture();
}

INSTANTIATE_TEST_SUITE_P(
    Logins, MaintenanceTest,
    ::testing::Values(
        LoginCase{"Guest", false, [](HelloGameTest& test) { test.loginAsGuest(); }},
        LoginCase{"Email", false,
                  [](HelloGameTest& test) {
                      corvane::SDKManager::shared().showLogin();
                      test.player.tap(Meaning::EmailEntry);
                      test.enterCode("hello.mail@example.com");
                  }},
        LoginCase{"Google", false,
                  [](HelloGameTest& test) {
                      SignIn::google(SignInAnswer::success("2098765", "hello.player@gmail.com"));
                      corvane::SDKManager::shared().showLogin();
                      test.player.tap(Meaning::GoogleEntry);
                  }},
        LoginCase{"Apple", false,
                  [](HelloGameTest& test) {
                      SignIn::apple(SignInAnswer::success("000777.hello.0001"));
                      corvane::SDKManager::shared().showLogin();
                      test.player.tap(Meaning::AppleEntry);
                  }},
        // The silent login of a returning guest, after the app started again during the maintenance.
        LoginCase{"Returning", true,
                  [](HelloGameTest& test) {
                      test.loginAsGuest();
                      test.player.tap(Meaning::Close);  // declines the offer to bind an e-mail address
                      ASSERT_TRUE(test.server.patchSettings(kMaintenance));
                      test.app.restart();
                      ASSERT_TRUE(test.launch());
                      corvane::SDKManager::shared().showLogin();
                  }}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
