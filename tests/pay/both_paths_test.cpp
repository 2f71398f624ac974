// Both purchase paths watch the one payment queue. Each transaction belongs to exactly one of them for its
// whole life, and only that one reports it; whichever observer the store tells first, no outcome leaves
// either path blocked.
#include "pay_fixture.h"

#include "sdk/pay/iap_manager.h"
#include "sdk/pay/purchase_coordinator.h"

namespace corvane::testing {
namespace {

class BothPathsTest : public PayTest {
  protected:
    static PurchaseCoordinator& coordinator() { return PurchaseCoordinator::shared(); }
    static IAPManager& manager() { return IAPManager::shared(); }

    // Both paths observe; the store tells the first one first.
    void observe(bool managerFirst) {
        if (managerFirst) manager().startObserving();
        coordinator();
        manager().startObserving();
    }

    std::string serverOrder(const std::string& product) {
        std::string number;
        ServerAPI::createOrder({{"productid", product}, {"money", "0.99"}}, [&](const Value& result) {
            number = platform::textForm(platform::field(result, "out_trade_no"));
        });
        EXPECT_TRUE(runUntil([&] { return !number.empty(); }));
        return number;
    }

    // One cancelled payment on each path: each reaches the game once, from its own path.
    void cancelOnEachPath() {
        storekit::StoreScript::nextOutcomes({storekit::Outcome::Cancelled});
        coordinator().startPurchase(orderFor("gem.100"));
        ASSERT_TRUE(runUntil([&] { return coordinator().isFinish && !heard.empty(); }));
        settle();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0]["state"], 3) << "the coordinator's cancel";

        heard.clear();
        storekit::StoreScript::nextOutcomes({storekit::Outcome::Cancelled});
        manager().purchaseWithOrder(orderFor("gem.100"), serverOrder("gem.100"));
        ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished() && !heard.empty(); }));
        settle();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_FALSE(heard[0].contains("state")) << "the manager's cancel";
        EXPECT_EQ(platform::textForm(platform::path(heard[0], {"Result", "Code"})), "5");
        EXPECT_TRUE(coordinator().isFinish);
        EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    }
};

TEST_F(BothPathsTest, ACancelIsReportedOnceWhenTheCoordinatorIsToldFirst) {
    observe(false);
    cancelOnEachPath();
}

TEST_F(BothPathsTest, ACancelIsReportedOnceWhenTheManagerIsToldFirst) {
    observe(true);
    cancelOnEachPath();
}

// An order answer without "uuid" makes the coordinator's payment untagged; it is still the coordinator's,
// even when the store tells the manager first. (This server credits only a payment tagged with its order, so
// the coordinator alone hears its refusal and keeps it.)
TEST_F(BothPathsTest, AnUntaggedPaymentOfTheCoordinatorStaysItsOwn) {
    observe(true);
    const std::string number = serverOrder("gem.100");
    const Value order = {{"code", 200},
                         {"msg", "ok"},
                         {"result", {{"out_trade_no", number}, {"productid", "gem.100"}, {"qzfUrl", ""}}}};
    server->answerNext("/orders/create", 1, order.dump());
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    settle();
    ASSERT_EQ(heard.size(), 1u) << "the coordinator's refusal, nothing from the manager";
    EXPECT_EQ(heard[0]["state"], 7);
    EXPECT_EQ(heard[0]["Result"]["code"], 409) << "the payment names no order";
    EXPECT_TRUE(coordinator().isFinish);
    EXPECT_TRUE(filesIn(pay::managerRecordFolder()).empty());
    EXPECT_EQ(filesIn(pay::coordinatorRecordFolder()).size(), 1u) << "paid, not credited: kept";
    EXPECT_EQ(server->creditCount(uid), 0);

    // Both paths take the next purchase.
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(3));
    manager().purchaseWithOrder(orderFor("gem.100"), serverOrder("gem.100"));
    ASSERT_TRUE(heardCount(4));
    settle();
    EXPECT_EQ(server->creditCount(uid), 2);
}

}  // namespace
}  // namespace corvane::testing
