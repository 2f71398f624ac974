// The purchase tests' world: a fresh app with a key window and a product catalog in its bundle, the sandbox
// server in-process on port 0, the SDK activated against it and a guest logged in, and a recorder of the
// "IAPResult" notifications that also notes each one in the store's journal (so the order of credits and
// finishes is one sequence).
#pragma once

#include "Corvane/PayOrder.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/url_session.h"
#include "platform/storekit/store_kit.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/api_client.h"
#include "sdk/net/server_api.h"
#include "sdk/pay/purchase_records.h"
#include "support/app_test.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

using platform::Value;
namespace storekit = platform::storekit;

inline const char* kCatalog = R"({"products": [
  {"productId": "gem.100", "type": "consumable", "price": "0.99", "currency": "USD", "title": "100 gems",
   "description": "A pouch of gems"},
  {"productId": "gem.500", "type": "consumable", "price": "4.99", "currency": "USD", "title": "500 gems",
   "description": "A chest of gems"},
  {"productId": "pass.season", "type": "non-consumable", "price": "9.99", "currency": "USD", "title": "Season pass",
   "description": "All season long"}]})";

// Activates the SDK against a server and logs a guest in; the keychain then holds ConfigInfor and UserInfor.
inline bool activateAndLogGuestIn(platform::RunLoop& loop) {
    bool activated = false;
    bool done = false;
    APIClient::requestActivation({{"actived", "0"}},
                                 [&](bool success, const Value& data, int, const std::string&) {
                                     if (success) KeychainStore::saveObject(kConfigInforKey, data);
                                     activated = success;
                                     done = true;
                                 });
    if (!loop.runUntil([&] { return done; }) || !activated) return false;
    bool guest = false;
    done = false;
    AccountService::createGuestAccount([&](bool success, const Value&, std::int64_t, const std::string&) {
        guest = success;
        done = true;
    });
    return loop.runUntil([&] { return done; }) && guest;
}

inline PayOrder orderFor(const std::string& product, const std::string& money = "0.99") {
    PayOrder order;
    order.sid = "s1";
    order.roleid = "r1";
    order.rolename = "Ayla";
    order.productid = product;
    order.money = money;
    order.attach = "a=1&b=2";
    return order;
}

class PayTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        showGameWindow();
        platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", kCatalog);
        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        ASSERT_TRUE(server->patchConfigJson(kTestAppServerSettings));
        SDKContext::shared().GameID = "1001";
        SDKContext::shared().loginUrl = server->baseUrl();
        ASSERT_TRUE(activateAndLogGuestIn(platform::RunLoop::main()));
        uid = platform::textForm(platform::field(loadUserInfor(), "uid"));
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            "IAPResult", [this](const platform::Notification& n) {
                heard.push_back(n.userInfo);
                storekit::StoreJournal::note("IAPResult", n.userInfo.dump());
            });
    }

    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        settle();
        server.reset();
        AppTest::TearDown();
    }

    // Until no request is in flight and nothing is due soon.
    void settle() {
        runUntil([] { return platform::net::URLSession::shared().tasksInFlight() == 0; });
        runFor(platform::seconds(0.5));
        runUntil([] { return platform::net::URLSession::shared().tasksInFlight() == 0; });
    }

    bool heardCount(size_t count) {
        return runUntil([&] { return heard.size() >= count; });
    }

    static bool isCredit(const Value& n) {
        return platform::textForm(platform::path(n, {"Result", "Code"})) == "6";
    }
    int credits() const {
        int count = 0;
        for (const auto& n : heard) count += isCredit(n) && !n.contains("state") ? 1 : 0;
        return count;
    }

    static std::vector<std::string> filesIn(const std::string& folder) {
        return pay::listRecords(folder).value_or(std::vector<std::string>{});
    }

    // Store journal events of one kind, as "event:transaction" texts in order, with the notes in between.
    static std::vector<std::string> journal() {
        std::vector<std::string> lines;
        for (const auto& entry : storekit::StoreJournal::entries()) {
            const std::string event = platform::textForm(platform::field(entry, "event"));
            if (event == "note") {
                lines.push_back("note:" + platform::textForm(platform::field(entry, "product")));
            } else {
                lines.push_back(event + ":" + platform::textForm(platform::field(entry, "transaction")));
            }
        }
        return lines;
    }

    std::unique_ptr<sandbox::Server> server;
    std::string uid;
    std::vector<Value> heard;
    std::uint64_t observer = 0;
};

}  // namespace corvane::testing
