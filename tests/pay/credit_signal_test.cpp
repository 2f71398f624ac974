// The one credit signal, as a game meets it: PlatformDelegate::purchaseCredited comes once per credited store
// transaction, from either purchase path, with the order number, product, transaction and amount, while
// payFinished keeps reporting every outcome (a credit there twice, with "Code" "6"). The game grants on the
// signal; the tests count grants.
#include "pay_fixture.h"

#include "Corvane/Corvane.h"
#include "sdk/pay/credited_transactions.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/purchase_coordinator.h"

#include <functional>
#include <set>

namespace corvane::testing {
namespace {

// A game that grants on the signal and may buy again from inside it.
class GrantingGame : public PlatformDelegate {
  public:
    std::vector<Credit> grants;
    std::vector<Value> paid;  // payFinished: {"Msg", "Result"}
    std::function<void(const Credit&)> onGrant;

    void payFinished(const std::string& message, const Dictionary& result) override {
        paid.push_back({{"Msg", message}, {"Result", result}});
    }
    void purchaseCredited(const Credit& credit) override {
        grants.push_back(credit);
        if (onGrant) onGrant(credit);
    }
    int creditsOnPayFinished() const {
        int count = 0;
        for (const auto& p : paid) count += platform::textForm(platform::path(p, {"Result", "Code"})) == "6";
        return count;
    }
};

class CreditSignalTest : public PayTest {
  protected:
    void SetUp() override {
        PayTest::SetUp();
        SDKManager::shared().delegate = game;
        initialise();
    }

    void initialise() {
        bool answered = false;
        SDKEntry::shared().initSDK("2001", "1001", server->baseUrl(), [&](const Dictionary&, bool ok) {
            EXPECT_TRUE(ok);
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return answered; }));
    }

    std::string serverOrder(const std::string& product) {
        std::string number;
        ServerAPI::createOrder({{"productid", product}, {"money", "4.99"}}, [&](const Value& result) {
            number = platform::textForm(platform::field(result, "out_trade_no"));
        });
        EXPECT_TRUE(runUntil([&] { return !number.empty(); }));
        return number;
    }

    std::shared_ptr<GrantingGame> game = std::make_shared<GrantingGame>();
};

// Each path's credit reaches the game once with what it needs to grant; payFinished is unchanged.
TEST_F(CreditSignalTest, EachPathsCreditIsSignalledOnceWithItsFacts) {
    struct Case {
        const char* path;
        std::function<std::string()> buy;  // answers the order number when the test knows it first
        int creditsOnPayFinished;
    };
    IAPManager::shared().startObserving();
    const Case cases[] = {
        {"the manager's pay",
         [] {
             SDKManager::shared().pay(orderFor("gem.500", "4.99"));
             return std::string();
         },
         2},
        {"IAPManager",
         [this] {
             const std::string number = serverOrder("gem.500");
             IAPManager::shared().purchaseWithOrder(orderFor("gem.500", "4.99"), number);
             return number;
         },
         1},
    };
    std::set<std::string> transactions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        game->grants.clear();
        game->paid.clear();
        const std::string number = c.buy();
        ASSERT_TRUE(runUntil([&] { return !game->grants.empty(); }));
        settle();
        ASSERT_EQ(game->grants.size(), 1u);
        const Credit& credit = game->grants[0];
        const Value answer = platform::path(game->paid.at(0), {"Result", "result"});
        EXPECT_EQ(credit.orderNumber, platform::textForm(platform::field(answer, "out_trade_no")));
        if (!number.empty()) EXPECT_EQ(credit.orderNumber, number);
        EXPECT_FALSE(credit.orderNumber.empty());
        EXPECT_EQ(credit.productId, "gem.500");
        EXPECT_EQ(credit.transactionId, platform::textForm(platform::field(answer, "transaction_id")));
        EXPECT_DOUBLE_EQ(credit.amount, 4.99);
        EXPECT_TRUE(transactions.insert(credit.transactionId).second) << "a transaction signalled twice";
        EXPECT_EQ(game->creditsOnPayFinished(), c.creditsOnPayFinished);
    }
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_TRUE(pay::UnsignalledCredits::all().empty());
}

// A game that buys again from inside the signal starts its next purchase at once; every credit is signalled
// once, none is lost or repeated.
TEST_F(CreditSignalTest, BuyingAgainFromInsideTheSignal) {
    game->onGrant = [this](const Credit&) {
        if (game->grants.size() < 3) SDKManager::shared().pay(orderFor("gem.100"));
    };
    SDKManager::shared().pay(orderFor("gem.100"));
    ASSERT_TRUE(runUntil([&] { return game->grants.size() == 3; }));
    settle();
    ASSERT_EQ(game->grants.size(), 3u);
    std::set<std::string> transactions;
    for (const auto& grant : game->grants) transactions.insert(grant.transactionId);
    EXPECT_EQ(transactions.size(), 3u);
    EXPECT_EQ(server->creditCount(uid), 3);
    EXPECT_EQ(game->creditsOnPayFinished(), 6);
}

// A credit made while no delegate listens (a kept payment confirmed at start, before the game set one) waits
// on the device, across a restart, and reaches the game at the next initSDK: once.
TEST_F(CreditSignalTest, ACreditNobodyHeardWaitsForTheGame) {
    SDKManager::shared().delegate.reset();
    PurchaseCoordinator::shared().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(2));
    settle();
    EXPECT_TRUE(game->grants.empty());
    ASSERT_EQ(pay::UnsignalledCredits::all().size(), 1u);
    EXPECT_TRUE(log().contains("Credit waits for the game's delegate"));

    restartStorage();
    SDKContext::shared().isSDKInitSuccess = false;
    SDKManager::shared().delegate = game;
    initialise();
    ASSERT_EQ(game->grants.size(), 1u);
    EXPECT_EQ(game->grants[0].productId, "gem.100");
    initialise();
    settle();
    EXPECT_EQ(game->grants.size(), 1u) << "signalled again";
    EXPECT_TRUE(pay::UnsignalledCredits::all().empty());
}

}  // namespace
}  // namespace corvane::testing
