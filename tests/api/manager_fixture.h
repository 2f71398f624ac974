// The game-facing manager's tests: a fresh app with the game's key window, the sandbox server in-process on
// port 0, the attribution kit started, and a game whose PlatformDelegate records every answer. Tests call the
// SDK the way a game does (SDKEntry, SDKManager) and look at what the game heard, what the player saw and
// what the server and the attribution journal received.
#pragma once

#include "Corvane/Corvane.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/values.h"
#include "platform/services/attribution_kit.h"
#include "platform/uikit/progress_hud.h"
#include "platform/uikit/safari_view_controller.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "support/app_test.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

using platform::Value;

// The game: every delegate call, in order, with its dictionary (the message of payFinished under "Msg") and
// whether it came on the main thread.
class RecordingGame : public PlatformDelegate {
  public:
    struct Call {
        std::string name;
        Value data;
        bool onMainThread = platform::RunLoop::isMainThread();
    };
    std::vector<Call> calls;

    void loginFinished(const Dictionary& user, bool success) override {
        calls.push_back({"loginFinished", {{"user", user}, {"success", success}}});
    }
    void bindFinished(const Dictionary& result) override { calls.push_back({"bindFinished", result}); }
    void logoutFinished() override { calls.push_back({"logoutFinished", Value()}); }
    void payFinished(const std::string& message, const Dictionary& result) override {
        calls.push_back({"payFinished", {{"Msg", message}, {"Result", result}}});
    }
    void shareFinished(const Dictionary& result) override { calls.push_back({"shareFinished", result}); }
    void purchaseCredited(const Credit& credit) override {
        calls.push_back({"purchaseCredited",
                         {{"orderNumber", credit.orderNumber},
                          {"productId", credit.productId},
                          {"transactionId", credit.transactionId},
                          {"amount", credit.amount}}});
    }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& call : calls) n += call.name == name;
        return n;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& call : calls) all.push_back(call.name);
        return all;
    }
};

class ManagerTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        setDevice({{"preferredLanguages", Value::array({"en-US"})}});
        showGameWindow();
        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        ASSERT_TRUE(server->patchConfigJson(kTestAppServerSettings));
        platform::AttributionKit::start({"test-app-token"});
        SDKManager::shared().delegate = game;
    }

    void TearDown() override {
        server.reset();
        AppTest::TearDown();
    }

    // initSDK as the game calls it, waiting for its answer.
    void initialise() {
        bool answered = false;
        SDKEntry::shared().initSDK("2001", "1001", server->baseUrl(), [&](const Dictionary&, bool ok) {
            EXPECT_TRUE(ok);
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return answered; }));
    }

    // A guest account created on the server and stored as the logged-in user, as a first login leaves it.
    Value storeGuest() {
        Value user;
        AccountService::createGuestAccount([&](bool ok, const Value& data, std::int64_t, const std::string&) {
            EXPECT_TRUE(ok);
            user = data;
        });
        EXPECT_TRUE(runUntil([&] { return !user.is_null(); }));
        return user;
    }

    // A fresh launch: the stored records stay, the in-memory activation is gone.
    void relaunch() { SDKContext::shared().isSDKInitSuccess = false; }

    std::vector<std::string> journalEvents() const {
        std::vector<std::string> events;
        for (const auto& entry : platform::AttributionKit::journal()) {
            std::string text = platform::textForm(platform::field(entry, "event"));
            if (auto revenue = platform::doubleValue(platform::field(entry, "revenue"))) {
                text += " " + platform::textForm(Value(*revenue));
            }
            events.push_back(text);
        }
        return events;
    }

    std::shared_ptr<RecordingGame> game = std::make_shared<RecordingGame>();
    std::unique_ptr<sandbox::Server> server;
};

}  // namespace corvane::testing
