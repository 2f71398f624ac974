// engine-loop's tests: a game whose engine owns its loop and shows the SDK through the overlay. The SDK's
// screens are laid out on the overlay's screen and played through the test kit's player; the publisher's
// server runs in the test's process with what the game's settings tell it. Only <Corvane/...> and
// <Corvane/Testing/...> are included.
#include <Corvane/Corvane.h>
#include <Corvane/Testing/Testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane::testing;
using namespace std::chrono_literals;

constexpr const char* kProduct = "com.example.engineloop.coins120";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameDelegate : public corvane::PlatformDelegate {
  public:
    int logins = 0;
    std::vector<corvane::Dictionary> payResults;
    std::vector<corvane::Credit> credits;

    void loginFinished(const corvane::Dictionary&, bool success) override { logins += success ? 1 : 0; }
    void payFinished(const std::string&, const corvane::Dictionary& result) override {
        payResults.push_back(result);
    }
    void purchaseCredited(const corvane::Credit& credit) override { credits.push_back(credit); }
};

// The game's app: its bundle id and catalog, and no window of its own (the overlay makes the SDK's).
AppSettings engineLoopApp() {
    AppSettings settings;
    settings.bundleId = "com.example.engineloop";
    settings.name = "engine-loop";
    StoreProduct coins(kProduct, "1.99");
    coins.title = "120 Coins";
    settings.products = {coins};
    settings.gameWindow = false;
    return settings;
}

class EngineLoopTest : public ::testing::Test {
  protected:
    TestApp app{engineLoopApp()};
    SandboxServer server{app.serverSettings()};
    std::shared_ptr<GameDelegate> game = std::make_shared<GameDelegate>();
    Player player;

    void SetUp() override {
        ASSERT_TRUE(server.patchSettings(readFile(ENGINE_LOOP_DIR "/sandbox-settings.json")));
    }

    // The game's start, as main.cpp does it: the overlay's screen (one pixel per point) before initSDK.
    bool start() {
        EXPECT_TRUE(corvane::Overlay::setSize(414, 896, 1));
        corvane::SDKManager::shared().delegate = game;
        corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "engine-loop-app-token");
        int answer = -1;
        corvane::SDKEntry::shared().initSDK(
            "2001", "1001", server.url(),
            [&](const corvane::Dictionary&, bool ok, const corvane::Error&) { answer = ok ? 1 : 0; });
        player.waitUntil([&] { return answer >= 0; }, "initSDK's answer", 120s);
        return answer == 1;
    }

    void loginAsGuest() {
        corvane::SDKManager::shared().showLogin();
        player.tap(Meaning::GuestEntry);
        player.waitUntil([&] { return game->logins > 0; }, "the guest login");
    }
};

// The first-login panel, laid out on the overlay's screen, is played as the engine's forwarded touches play
// it.
TEST_F(EngineLoopTest, GuestLogsInThroughTheOverlay) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(start());
    loginAsGuest();
    EXPECT_EQ(server.accounts().size(), 1u);
    EXPECT_EQ(server.requestCount("/users/create"), 1);
}

TEST_F(EngineLoopTest, CoinsAreCreditedOnce) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(start());
    loginAsGuest();
    corvane::PayOrder order;
    order.productid = kProduct;
    order.productname = "120 Coins";
    order.money = "1.99";
    order.roleid = "hero-1";
    order.sid = "s1";
    corvane::SDKManager::shared().pay(order);
    player.waitUntil([&] { return !game->credits.empty(); }, "the credit");
    MainLoop::runFor(10s);

    ASSERT_EQ(game->credits.size(), 1u);
    ASSERT_EQ(server.credits().size(), 1u);
    EXPECT_EQ(server.credits()[0].amount, 199);
}

// The server is down when the game starts: initSDK fails with an error the game can show, and nothing is
// shown.
TEST_F(EngineLoopTest, ServerDownAtStart) {
    server.choosePort();
    EXPECT_FALSE(start());
    MainLoop::runFor(5s);
    EXPECT_FALSE(corvane::Overlay::update().showing);
    EXPECT_EQ(game->logins, 0);
}

}  // namespace
