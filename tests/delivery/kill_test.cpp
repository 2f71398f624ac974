// Either side killed: the sandbox (the command-line server, SIGKILL) while a notice is in flight or waits
// for its next attempt, and restarted on the same data folder; the example game server (its own program)
// killed and restarted on its grants file. A credited order is granted exactly once all the same.
#include "delivery_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

namespace sandbox::testing {
namespace {

nlohmann::json sandboxSettings(const std::string& url) {
    return {{"orders", {{"web_payment", true}}}, {"delivery", deliverySettings(url)}};
}

// The states of the notices the sandbox process on `dataDir` has recorded, read from its database file.
std::vector<std::string> recordedStates(const std::string& dataDir) {
    std::vector<std::string> states;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dataDir + "/sandbox.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT state FROM deliveries", -1, &select, nullptr) == SQLITE_OK) {
            while (sqlite3_step(select) == SQLITE_ROW)
                states.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return states;
}

TEST(SandboxKillTest, ANoticeInFlightOrWaitingIsSentAfterARestart) {
    enum class KillWhen { NoticeInFlight, NoticeWaitingForItsNextAttempt };
    for (KillWhen when : {KillWhen::NoticeInFlight, KillWhen::NoticeWaitingForItsNextAttempt}) {
        SCOPED_TRACE(when == KillWhen::NoticeInFlight ? "in flight" : "waiting");
        ScratchDir sandboxData;
        ScratchDir gameData;
        GameServer game(gameData.path());
        ASSERT_TRUE(game.start());
        const int gamePort = game.port();
        if (when == KillWhen::NoticeInFlight) {
            game.hold();  // the notice reaches the game server, which has not granted it when the kill comes
        } else {
            game.stop();  // the notice is refused a connection and waits for its next attempt
        }
        auto sandbox = startSandbox(sandboxData.path(), sandboxSettings(game.url()));
        ASSERT_FALSE(sandbox->address.empty());
        Player player(sandbox->address);
        const Json order = player.order();
        ASSERT_TRUE(player.payOnPage(order));
        if (when == KillWhen::NoticeInFlight) {
            ASSERT_TRUE(eventually([&] { return game.arrived() > 0; }));
            sandbox->kill();
            game.release();  // granted now, and answered to nobody
        } else {
            sandbox->kill();
            ASSERT_TRUE(game.start(gamePort));
        }
        sandbox = startSandbox(sandboxData.path(), sandboxSettings(game.url()));
        ASSERT_FALSE(sandbox->address.empty());
        ASSERT_TRUE(eventually(
            [&] { return recordedStates(sandboxData.path()) == std::vector<std::string>{"delivered"}; }));
        sandbox->kill();
        EXPECT_EQ(game.grantsPerOrder(), (std::map<std::string, int>{{text(order["out_trade_no"]), 1}}));
        if (when == KillWhen::NoticeInFlight) EXPECT_GE(game.received(), 2) << "sent again after the restart";
    }
}

TEST(SandboxKillTest, KilledAtRandomMomentsEveryCreditIsGrantedOnce) {
    ScratchDir sandboxData;
    ScratchDir gameData;
    GameServer game(gameData.path());
    ASSERT_TRUE(game.start());
    game.fail500Next(4);  // a few notices wait for a retry when a kill comes
    std::mt19937 random(std::random_device{}());
    std::vector<std::string> credited;
    for (int round = 0; round < 3; ++round) {
        auto sandbox = startSandbox(sandboxData.path(), sandboxSettings(game.url()));
        ASSERT_FALSE(sandbox->address.empty());
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::thread buyer([&] {
            Player player(sandbox->address, /*expectAnswers=*/false);
            while (!stop) {
                const Json order = player.order();
                if (order.is_null() || !player.payOnPage(order)) return;
                std::lock_guard lock(mutex);
                credited.push_back(text(order["out_trade_no"]));
            }
        });
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 800)(random)));
        sandbox->kill();
        stop = true;
        buyer.join();
    }
    ASSERT_FALSE(credited.empty());
    auto sandbox = startSandbox(sandboxData.path(), sandboxSettings(game.url()));
    ASSERT_FALSE(sandbox->address.empty());
    ASSERT_TRUE(eventually([&] {
        auto granted = game.grantsPerOrder();
        return std::all_of(credited.begin(), credited.end(),
                           [&](const std::string& order) { return granted.count(order) == 1; });
    }));
    sandbox->kill();
    for (const auto& [order, grants] : game.grantsPerOrder()) EXPECT_EQ(grants, 1) << order;
}

TEST(GameServerKillTest, TheExampleGameServerGrantsOnceAcrossItsOwnRestart) {
    ScratchDir gameData;
    const std::string secretFile = gameData.path() + "/secret.txt";
    writeFile(secretFile, std::string(kSecret) + "\n");
    auto startGame = [&](const std::string& port) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            GAME_SERVER_EXE, "--port", port, "--data", gameData.path(), "--secret-file", secretFile});
    };
    auto game = startGame("0");
    ASSERT_FALSE(game->address.empty());
    const std::string port = game->address.substr(game->address.rfind(':') + 1);

    ServerOptions options;
    options.quiet = true;
    Server sandbox(options);
    ASSERT_TRUE(sandbox.start());
    ASSERT_TRUE(sandbox.patchConfigJson(
        nlohmann::json{{"delivery", deliverySettings(game->address + kNoticePath)}}.dump()));
    Player player(sandbox.baseUrl());
    const Json order = player.order();
    ASSERT_EQ(player.pay(order, "7500000001"), 200);
    auto state = [&] {
        auto found = sandbox.deliveries(text(order["out_trade_no"]));
        return found.empty() ? std::string() : found.front().state;
    };
    ASSERT_TRUE(eventually([&] { return state() == "delivered"; }));

    // Killed and started again on its grants file; the same notice sent again is answered 2xx, not granted.
    game->kill();
    game = startGame(port);
    ASSERT_FALSE(game->address.empty());
    const std::string id = sandbox.deliveries().front().id;
    ASSERT_TRUE(sandbox.resendDelivery(id));
    ASSERT_TRUE(eventually(
        [&] { return state() == "delivered" && sandbox.deliveries().front().attempts.size() == 2; }));
    EXPECT_EQ(sandbox.deliveries().front().attempts.back().status, 200);
    sandbox.stop();
    game->kill();

    std::string error;
    auto grants =
        game_server::DeliveryReceiver::open({gameData.path() + "/grants.sqlite3", kSecret, 300}, &error);
    ASSERT_NE(grants, nullptr) << error;
    ASSERT_EQ(grants->grants().size(), 1u);
    EXPECT_EQ(grants->grants().front().deliveryId, id);
    EXPECT_EQ(grants->grants().front().outTradeNo, text(order["out_trade_no"]));
    EXPECT_EQ(grants->grants().front().amount, 499);
}

}  // namespace
}  // namespace sandbox::testing
