// The purchase coordinator end to end: the sandbox server creates and credits orders, the local store takes
// the payments. Each test reads what the game heard ("IAPResult"), what the server booked and what the store
// still holds.
#include "pay_fixture.h"

#include "platform/uikit/safari_view_controller.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/core/errors.h"
#include "sdk/pay/iap_manager.h"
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
    static size_t unfinished() { return storekit::PaymentQueue::defaultQueue().transactions().size(); }

    // What the SDK does when the game starts again: the store delivers what is unfinished to the helper,
    // and the kept records go out once the SDK is activated.
    void startAgain() {
        storekit::StoreScript::redeliverUnfinished();
        settle();
        coordinator().resendKeptRecords();
        settle();
    }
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
    // The server sells "gem.unknown"; the store has not listed it (yet).
    ASSERT_TRUE(server->patchConfigJson(R"({"orders": {"products": {"gem.unknown": 99}}})"));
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

// A payment is finished without a credit only when the server refused that payment for good: its receipt is
// not the store's, is another app's, does not list the transaction, or lists it for another product. Any
// other refusal keeps the record and the unfinished transaction; the game hears it once and the next start
// credits it.
TEST_F(CoordinatorTest, OnlyARefusalOfThePaymentItselfEndsItWithoutACredit) {
    struct Case {
        int code;
        const char* msg;
        bool forGood;
    };
    const std::vector<Case> cases = {
        {400, "Missing field: receipt_data", false},
        {404, "Unknown order", false},
        {409, "This order was already paid with another transaction.", false},
        {409, "The payment was made for another order", false},
        {409, "The order has no price", false},
        {203, "Your session has expired. Please log in again.", false},
        {500, "try later", false},
        {400, "The request could not be read.", false},
        {400, "The receipt is not signed by the store", true},
        {400, "The receipt is for another app", true},
        {400, "The transaction is not in the receipt", true},
        {400, "The product does not match the order", true},
    };
    int credited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        heard.clear();
        server->failNext("/orders/iosPay", 1, c.code, c.msg);
        coordinator().startPurchase(orderFor("gem.100"));
        ASSERT_TRUE(heardCount(1));
        settle();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0]["state"], 7);
        EXPECT_EQ(heard[0]["Result"]["code"], c.code);
        EXPECT_TRUE(coordinator().isFinish);
        EXPECT_EQ(records().size(), c.forGood ? 0u : 1u);
        EXPECT_EQ(unfinished(), c.forGood ? 0u : 1u);

        startAgain();
        if (!c.forGood) ++credited;
        EXPECT_EQ(credits(), c.forGood ? 0 : 1);
        EXPECT_EQ(server->creditCount(uid), credited);
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(unfinished(), 0u);
    }
}

// What the server itself refuses, as the player meets it: a receipt of another app ends the payment without a
// credit (the store transaction is finished); a product the server does not sell is refused before the store
// is asked.
TEST_F(CoordinatorTest, TheServersOwnRefusalsOfAnotherAppAndAnUnknownProduct) {
    ASSERT_TRUE(server->patchConfigJson(R"({"orders": {"bundle_id": "com.other.game"}})"));
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    settle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["state"], 7);
    EXPECT_EQ(heard[0]["Result"]["code"], 400);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(unfinished(), 0u) << "refused for good: finished";

    auto payments = [] {
        const auto lines = journal();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("payment:", 0) == 0; });
    };
    const auto paymentsBefore = payments();
    ASSERT_TRUE(server->patchConfigJson(kTestAppServerSettings));
    heard.clear();
    coordinator().startPurchase(orderFor("gem.unlisted"));
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(heard[0]["state"], 8) << "no order";
    // The outcome says why, in the server's own words and code.
    const Error why = errors::fromValue(heard[0]["Result"]["error"]);
    EXPECT_EQ(why.code, ErrorCode::OrderNotCreated);
    EXPECT_EQ(why.detail, "Unknown product");
    EXPECT_EQ(why.serverCode, 400);
    EXPECT_EQ(payments(), paymentsBefore) << "the store was asked";
    EXPECT_EQ(server->creditCount(uid), 0);
}

// No answer to the order request: the outcome says what kept it from the server.
TEST_F(CoordinatorTest, AnOrderRequestThatGotNoAnswerSaysWhy) {
    server->stop();
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(heard[0]["state"], 8);
    const Error why = errors::fromValue(heard[0]["Result"]["error"]);
    EXPECT_EQ(why.code, ErrorCode::OrderNotCreated);
    EXPECT_EQ(why.detail.rfind("CannotConnect (200)", 0), 0u) << why.detail;
    EXPECT_EQ(why.serverCode, 0);
}

// The app receipt cannot be read (the store's file is a folder): the request would go without it, so it is
// not sent. The record and the unfinished transaction wait until the receipt can be read again.
TEST_F(CoordinatorTest, AnUnreadableReceiptKeepsThePaymentUntilItCanBeSent) {
    storekit::StoreScript::chooseTransactionIds({"3001", "3002"});
    ASSERT_TRUE(platform::AppSandbox::createDirectory(storekit::appStoreReceiptPath()));
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 0) << "an incomplete request went out";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["state"], 7) << "the player hears that the credit did not happen";
    EXPECT_TRUE(coordinator().isFinish);
    EXPECT_EQ(records(), std::vector<std::string>{"3001.plist"});
    EXPECT_EQ(unfinished(), 1u);

    // Still unreadable at the next start: nothing goes out, nothing is lost.
    startAgain();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 0);
    EXPECT_EQ(unfinished(), 1u);

    // The reading rule moved the damaged receipt aside when it was read; the store writes a new one with the
    // next purchase, and the start after it credits the first one.
    EXPECT_FALSE(platform::AppSandbox::fileExists(storekit::appStoreReceiptPath()));
    coordinator().startPurchase(orderFor("gem.500", "4.99"));
    ASSERT_TRUE(runUntil([&] { return credits() == 1; }));
    startAgain();
    EXPECT_EQ(credits(), 2);
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_EQ(server->creditedMoney(uid), 99 + 499);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(unfinished(), 0u);
}

// A kept record that lost its parameters (a damaged file) is rebuilt from the payment's order when the store
// delivers the payment again, never sent empty.
TEST_F(CoordinatorTest, ADamagedRecordIsRebuiltFromItsOrder) {
    storekit::StoreScript::chooseTransactionIds({"4001"});
    server->garbageNext("/orders/iosPay", 1);
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(runUntil([&] { return coordinator().isFinish; }));
    settle();
    ASSERT_EQ(records(), std::vector<std::string>{"4001.plist"});
    const std::string path = pay::coordinatorRecordFolder() + "/4001.plist";
    ASSERT_TRUE(pay::writeRecord(path, Value{{"transaction_id", "4001"}}));

    startAgain();
    EXPECT_EQ(credits(), 1);
    EXPECT_EQ(server->creditCount(uid), 1);
    EXPECT_EQ(server->lastRequest("/orders/iosPay")->fields["productid"], "gem.100");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(unfinished(), 0u);
}

// A 200 that names another purchase is no credit for this one: the server may have credited nothing. The game
// hears it once; the later starts send the payment again without a word until it is credited.
TEST_F(CoordinatorTest, AnAnswerNamingAnotherPurchaseIsAFailedVerification) {
    const std::vector<std::pair<const char*, Value>> cases = {
        {"another order, transaction and product",
         {{"out_trade_no", "CV-other"}, {"transaction_id", "999"}, {"productid", "gem.500"}, {"money", 499}}},
        {"this transaction, another order", {{"out_trade_no", "CV-other"}, {"transaction_id", "6001"}}},
        {"no result", Value()},
    };
    storekit::StoreScript::chooseTransactionIds({"6001"});
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        Value answer = {{"code", 200}, {"msg", "credited"}};
        if (!result.is_null()) answer["result"] = result;
        server->answerNext("/orders/iosPay", 2, answer.dump());
        const bool first = records().empty();
        const int sent = server->requestCount("/orders/iosPay");
        if (first) {
            coordinator().startPurchase(orderFor("gem.100"));
            ASSERT_TRUE(heardCount(1));
        } else {
            startAgain();
        }
        settle();
        ASSERT_EQ(heard.size(), first ? 1u : 0u);
        if (first) {
            EXPECT_EQ(heard[0]["state"], 7);
        }
        EXPECT_EQ(server->requestCount("/orders/iosPay") - sent, first ? 1 : 2) << "delivered and resent";
        EXPECT_EQ(credits(), 0);
        EXPECT_EQ(records(), std::vector<std::string>{"6001.plist"});
        EXPECT_EQ(unfinished(), 1u);
        server->clearFaults();
    }
    heard.clear();
    startAgain();
    EXPECT_EQ(credits(), 1);
    EXPECT_EQ(server->creditCount(uid), 1);
    EXPECT_EQ(heard[0]["Result"]["result"]["transaction_id"], "6001");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(unfinished(), 0u);
}

// A verification refused as too large is kept, and every such refusal reaches the game, the retries too.
TEST_F(CoordinatorTest, ARefusalAsTooLargeIsToldEveryTime) {
    server->failNext("/orders/iosPay", 4, 413, "The request body is too large.");
    coordinator().startPurchase(orderFor("gem.100"));
    ASSERT_TRUE(heardCount(1));
    settle();
    coordinator().resendKeptRecords();  // before the next order
    settle();
    startAgain();  // the store's delivery, then the kept records
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 4);
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& n : heard) {
        EXPECT_EQ(n["state"], 7);
        EXPECT_EQ(n["Result"]["code"], 413);
    }
    startAgain();
    EXPECT_EQ(credits(), 1);
    EXPECT_TRUE(records().empty());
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
