// The purchase coordinator end to end: the sandbox server creates and credits orders, the local store takes
// the payments. Each test reads what the game heard ("IAPResult"), what the server booked and what the store
// still holds.
#include "pay_fixture.h"

#include "Corvane/IAPManager.h"
#include "platform/uikit/safari_view_controller.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/pay/purchase_coordinator.h"
#include "sdk/pay/web_payment.h"
#include "sdk/ui/web_page_view_controller.h"

#include <algorithm>

namespace corvane::testing {
namespace {

class CoordinatorTest : public PayTest {
  protected:
    PurchaseCoordinator& coordinator() { return PurchaseCoordinator::shared(); }
    std::vector<std::string> records() { return filesIn(pay::coordinatorRecordFolder()); }
};

TEST_F(CoordinatorTest, CreditsAtOnceAndFinishesOnlyAfterTheCredit) {
    storekit::StoreScript::chooseTransactionIds({"1000"});
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(2));
    settle();

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[0].contains("state"));
    EXPECT_EQ(heard[0]["Msg"], "支付成功,已经到账");
    EXPECT_EQ(heard[0]["Result"]["Code"], "6");
    EXPECT_EQ(heard[0]["Result"]["result"]["transaction_id"], "1000");
    EXPECT_EQ(heard[1]["state"], 2);
    EXPECT_EQ(heard[1]["Result"], heard[0]["Result"]);
    EXPECT_TRUE(coordinator().isFinish);

    EXPECT_EQ(server->creditCount(uid), 1);
    EXPECT_EQ(server->creditedMoney(uid), 99);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());

    // The live form: "transactionId", the order's fields, its number, the receipt; never "transaction_id".
    auto fields = server->lastRequest("/orders/iosPay")->fields;
    EXPECT_EQ(fields["transactionId"], "1000");
    EXPECT_EQ(fields["environment"], "sandbox");
    EXPECT_EQ(fields["productid"], "gem.100");
    EXPECT_FALSE(fields["out_trade_no"].empty());
    EXPECT_FALSE(fields["receipt_data"].empty());
    EXPECT_EQ(fields.count("transaction_id"), 0u);

    const auto lines = journal();
    auto credit = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l == "note:IAPResult"; });
    auto finish = std::find(lines.begin(), lines.end(), "finish:1000");
    ASSERT_NE(finish, lines.end());
    EXPECT_LT(credit - lines.begin(), finish - lines.begin()) << "finished before the credit";
}

TEST_F(CoordinatorTest, RefusalKeepsThePaymentAndTheNextOrderCreditsIt) {
    storekit::StoreScript::chooseTransactionIds({"7001", "7002"});
    server->failNext("/orders/iosPay", 1, 500, "try later");
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(heard[0]["state"], 7);
    EXPECT_EQ(heard[0]["Msg"], "后台验证失败");
    EXPECT_EQ(heard[0]["Result"]["code"], 500);
    EXPECT_TRUE(coordinator().isFinish);
    EXPECT_EQ(records(), std::vector<std::string>{"7001.plist"});
    ASSERT_EQ(storekit::PaymentQueue::defaultQueue().transactions().size(), 1u)
        << "unfinished until credited";

    // The next purchase first sends the kept record, which is credited with its own order.
    coordinator().startPurchase(orderFor("gem.500", "4.99"));
    ASSERT_TRUE(runUntil([&] { return credits() == 2; }));
    settle();
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_EQ(server->creditedMoney(uid), 99 + 499);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_TRUE(coordinator().isFinish);
}

TEST_F(CoordinatorTest, LostAnswerReleasesThePurchaseAndKeepsTheRecord) {
    // (A dropped connection is retried once by the transport on a reused connection, so the crash suite
    // covers "close" and "close_after"; these two always reach the SDK as a lost answer.)
    for (const char* fault : {"html", "garbage"}) {
        SCOPED_TRACE(fault);
        std::string error;
        ASSERT_TRUE(server->patchConfigJson(
            Value{{"faults", {{"/orders/iosPay", {{"kind", fault}, {"count", 1}, {"status", 500}}}}}}.dump(),
            &error))
            << error;
        heard.clear();
        coordinator().startPurchase(orderFor("gem.100"));
        ASSERT_TRUE(runUntil([&] { return coordinator().isFinish; }));
        settle();
        EXPECT_TRUE(heard.empty()) << "a lost answer is not reported";
        EXPECT_EQ(records().size(), 1u);
        EXPECT_EQ(storekit::PaymentQueue::defaultQueue().transactions().size(), 1u);

        // Kept records go out again before the next order; that purchase is then refused by a cancel.
        storekit::StoreScript::nextOutcomes({storekit::Outcome::Cancelled});
        coordinator().startPurchase(orderFor("gem.100"));
        ASSERT_TRUE(runUntil([&] { return credits() == 1 && coordinator().isFinish; }));
        settle();
        EXPECT_TRUE(records().empty());
        EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    }
    EXPECT_EQ(server->creditCount(uid), 2) << "each payment credited once";
}

TEST_F(CoordinatorTest, StoreOutcomesWithoutCredit) {
    struct Case {
        const char* name;
        std::vector<storekit::Outcome> outcomes;
        Value profile;
        const char* product;
        int state;
    };
    const std::vector<Case> cases = {
        {"cancelled", {storekit::Outcome::Cancelled}, Value::object(), "gem.100", 3},
        {"failed", {storekit::Outcome::Failed}, Value::object(), "gem.100", 3},
        {"no product", {}, Value::object(), "gem.unknown", 9},
        {"lookup error", {}, {{"products", "error"}}, "gem.100", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        setDevice({{"storekit", c.profile}});
        storekit::StoreScript::nextOutcomes(c.outcomes);
        coordinator().startPurchase(orderFor(c.product));
        ASSERT_TRUE(heardCount(1));
        settle();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0]["state"], c.state);
        EXPECT_FALSE(heard[0].contains("Result"));
        EXPECT_TRUE(coordinator().isFinish);
        EXPECT_TRUE(records().empty()) << "nothing was paid, nothing is kept";
        EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    }
    EXPECT_EQ(heard.back()["Msg"], "内购商品未找到");
    EXPECT_EQ(server->creditCount(uid), 0);
}

TEST_F(CoordinatorTest, DeferredPaymentStaysOpenUntilApprovedOrDeclined) {
    storekit::StoreScript::chooseTransactionIds({"8001", "8002"});
    storekit::StoreScript::nextOutcomes({storekit::Outcome::Deferred, storekit::Outcome::Deferred});
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(runUntil([&] { return coordinator().isFinish; })) << "the player may go on while it waits";
    settle();
    EXPECT_TRUE(heard.empty());
    ASSERT_EQ(storekit::PaymentQueue::defaultQueue().transactions().size(), 1u)
        << "a deferred payment is not finished";

    ASSERT_TRUE(storekit::StoreScript::approveDeferred("8001"));
    ASSERT_TRUE(runUntil([&] { return credits() == 1; }));
    settle();
    EXPECT_EQ(server->creditCount(uid), 1);

    heard.clear();
    coordinator().startPurchase(orderFor("gem.500", "4.99"));
    ASSERT_TRUE(runUntil([&] { return coordinator().isFinish; }));
    ASSERT_TRUE(storekit::StoreScript::declineDeferred("8002"));
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(heard[0]["state"], 3);
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_EQ(server->creditCount(uid), 1);
}

TEST_F(CoordinatorTest, SecondPurchaseWhileOneRunsIsRefusedAndEachPaymentKeepsItsOrder) {
    // The first payment's sheet stays up for 5 seconds.
    storekit::StoreScript::setResponseDelay(5);
    storekit::StoreScript::chooseTransactionIds({"9001", "9002"});
    coordinator().startPurchase(orderFor("gem.100"));
    auto paymentAdded = [] {
        for (const auto& line : journal()) {
            if (line.rfind("payment:", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntil(paymentAdded));
    const auto toasts = uikit::ToastView::shownToasts().size();

    coordinator().startPurchase(orderFor("gem.500", "4.99"));
    EXPECT_EQ(uikit::ToastView::shownToasts().size(), toasts + 1);
    EXPECT_TRUE(heard.empty()) << "a refused request posts nothing";
    EXPECT_TRUE(coordinator().isFinish);

    // A third one is accepted and replaces the current order while the first payment is still open.
    storekit::StoreScript::setResponseDelay(0);
    coordinator().startPurchase(orderFor("gem.500", "4.99"));
    ASSERT_TRUE(runUntil([&] { return credits() == 2; }, platform::seconds(30)));
    settle();
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_EQ(server->creditedMoney(uid), 99 + 499)
        << "each transaction verified with its own order and product";
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
}

TEST_F(CoordinatorTest, WebPaymentOpensThePageAndPostsNothing) {
    ASSERT_TRUE(server->patchConfigJson(R"({"orders": {"web_payment": true}})"));
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(runUntil([&] { return coordinator().isFinish; }));
    settle();
    auto page = std::dynamic_pointer_cast<WebPageViewController>(
        gameWindow()->rootViewController()->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_NE(page->url().find("/pay/page?out_trade_no=CV"), std::string::npos) << page->url();
    EXPECT_TRUE(heard.empty());
    for (const auto& line : journal()) EXPECT_NE(line.rfind("payment:", 0), 0u) << "the store was touched";
}

TEST(WebPaymentAddress, EscapesOnlyWhatTheQueryDoesNotAllow) {
    EXPECT_EQ(pay::webPaymentAddress("http://h/p?a=1&b=x y"), "http://h/p?a=1&b=x%20y");
    EXPECT_EQ(pay::webPaymentAddress("http://h/p?n=%E4%BD%A0"), "http://h/p?n=%E4%BD%A0") << "kept escapes";
    EXPECT_EQ(pay::webPaymentAddress("http://h/p?r=100%"), "http://h/p?r=100%25");
    EXPECT_EQ(pay::webPaymentAddress("http://h/p?q=\"<\xE4>\""), "http://h/p?q=%22%3C%E4%3E%22");
}

TEST_F(CoordinatorTest, OneObserverVerifiesEachPaymentWhenBothPathsWatch) {
    IAPManager::shared().startObserving();
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(2));
    settle();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 1);
    EXPECT_EQ(heard.size(), 2u) << "the purchase manager stayed out of it";
    EXPECT_TRUE(filesIn(pay::managerRecordFolder()).empty());
}

}  // namespace
}  // namespace corvane::testing
