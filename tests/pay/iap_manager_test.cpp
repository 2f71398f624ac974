// The purchase manager end to end: the game has created its order on the sandbox server, the manager buys it
// through the local store and keeps a pending-receipt file until the server confirms the credit.
#include "pay_fixture.h"

#include "platform/foundation/user_defaults.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane::testing {
namespace {

class IAPManagerTest : public PayTest {
  protected:
    // The order the game creates on its server before it calls the manager.
    std::string serverOrder(const std::string& product, const std::string& money = "0.99") {
        std::string number;
        bool done = false;
        ServerAPI::createOrder({{"productid", product}, {"money", money}}, [&](const Value& result) {
            number = platform::textForm(platform::field(result, "out_trade_no"));
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return number;
    }

    void buy(const std::string& product, const std::string& money = "0.99") {
        manager().purchaseWithOrder(orderFor(product, money), serverOrder(product, money));
    }

    static IAPManager& manager() { return IAPManager::shared(); }
    std::vector<std::string> files() { return filesIn(pay::managerRecordFolder()); }
    static std::string code(const Value& n) {
        return platform::textForm(platform::path(n, {"Result", "Code"}));
    }
    static size_t unfinished() { return storekit::PaymentQueue::defaultQueue().transactions().size(); }

    // The game starts again: the store delivers what is unfinished, the game starts observing.
    void startAgain() {
        storekit::StoreScript::redeliverUnfinished();
        manager().startObserving();
        settle();
    }
};

using StoreQueueFileTest = AppTest;

// A damaged queue file may hold any number as a transaction's date: it reads as unknown rather than as a
// moment whose milliseconds do not fit the receipt's whole number.
TEST_F(StoreQueueFileTest, ImplausibleDatesReadAsUnknown) {
    const std::pair<std::string, double> cases[] = {
        {"1700000000.5", 1700000000.5}, {"1e308", 0}, {"-1e308", 0}, {"-5", 0}, {"\"soon\"", 0}};
    const std::string folder = platform::AppSandbox::libraryPath() + "/StoreKit";
    ASSERT_TRUE(platform::AppSandbox::createDirectory(folder));
    for (const auto& [date, expected] : cases) {
        ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(
            folder + "/queue.json",
            R"({"next": 2, "transactions": [{"id": "7", "state": "purchased", "product": "gem.100", "date": )" +
                date + "}]}"));
        auto list = storekit::StoreScript::persistedTransactions();
        ASSERT_EQ(list.size(), 1u) << date;
        EXPECT_EQ(list[0].transactionDate, expected) << date;
    }
}

TEST_F(IAPManagerTest, CreditsAtOnceAndLeavesNoFile) {
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"1000"});
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    settle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(code(heard[0]), "6");
    EXPECT_EQ(heard[0]["Msg"], "支付成功,已经到账");
    EXPECT_FALSE(heard[0].contains("state"));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(manager().goodsRequestFinished());
    EXPECT_EQ(server->creditCount(uid), 1);
    EXPECT_EQ(manager().transaction_id(), "1000");
    EXPECT_EQ(manager().environment(), "sandbox");

    // The stored form goes out: "transaction_id" and "receipt_data", the order fields over them.
    auto fields = server->lastRequest("/orders/iosPay")->fields;
    EXPECT_EQ(fields["transaction_id"], "1000");
    EXPECT_FALSE(fields["receipt_data"].empty());
    EXPECT_EQ(fields["productid"], "gem.100");
    EXPECT_EQ(fields.count("transactionId"), 0u);
}

TEST_F(IAPManagerTest, RefusedTwiceKeepsTheFileUntilTheNextStart) {
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"5005"});
    server->failNext("/orders/iosPay", 2, 500, "busy");
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished(); }));
    settle();
    ASSERT_EQ(heard.size(), 1u) << "one code 7 for the two refusals";
    EXPECT_EQ(code(heard[0]), "7");
    EXPECT_EQ(heard[0]["Msg"], "支付成功，到账失败");
    EXPECT_EQ(files(), std::vector<std::string>{"5005.plist"});
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty())
        << "the file is the record now";
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 2);

    manager().startObserving();
    ASSERT_TRUE(heardCount(2));
    settle();
    EXPECT_EQ(code(heard[1]), "6");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(server->creditCount(uid), 1);
}

TEST_F(IAPManagerTest, CreditDeletesExactlyItsOwnFile) {
    // Another payment's file whose name contains this one's identifier.
    platform::AppSandbox::writeFileAtomically(pay::managerRecordFolder() + "/10001.plist",
                                              "not yet readable");
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"1000"});
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(code(heard[0]), "6");
    EXPECT_EQ(files(), std::vector<std::string>{"10001.plist"});
}

TEST_F(IAPManagerTest, IdentifiersNeverLeaveTheFolder) {
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"../x"});
    server->failNext("/orders/iosPay", 2, 500);
    buy("gem.100");
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished() && !heard.empty(); }));
    settle();
    EXPECT_EQ(files(), std::vector<std::string>{"%2E%2E%2Fx.plist"});
    EXPECT_FALSE(platform::AppSandbox::fileExists(pay::managerRecordFolder() + "/../x.plist"));
    auto kept = pay::readRecord(pay::managerRecordFolder() + "/%2E%2E%2Fx.plist");
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["transaction_id"], "../x");

    manager().startObserving();
    ASSERT_TRUE(runUntil([&] { return server->creditCount(uid) == 1; }));
    settle();
    EXPECT_TRUE(files().empty());
}

TEST_F(IAPManagerTest, CancelAndFailurePostTheirCodesAndWriteNoFile) {
    manager().startObserving();
    storekit::StoreScript::nextOutcomes({storekit::Outcome::Cancelled, storekit::Outcome::Failed});
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished(); }));
    buy("gem.100");
    ASSERT_TRUE(heardCount(2));
    settle();
    EXPECT_EQ(code(heard[0]), "5");
    EXPECT_EQ(heard[0]["Msg"], "用户取消交易");
    EXPECT_EQ(code(heard[1]), "4");
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(storekit::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 0);
}

TEST_F(IAPManagerTest, RefusesToStartWithoutPaymentsProductOrLookup) {
    manager().startObserving();
    struct Case {
        const char* name;
        Value profile;
        const char* product;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"payments not allowed", {{"canMakePayments", false}}, "gem.100", "1"},
        {"no product id", Value::object(), "", "2"},
        {"unknown product", Value::object(), "gem.unknown", "3"},
        {"lookup error", {{"products", "error"}}, "gem.100", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        setDevice({{"storekit", c.profile}});
        PayOrder order = orderFor(c.product);
        if (!*c.product) order.productid.reset();
        manager().purchaseWithOrder(order, "CV-test");
        ASSERT_TRUE(heardCount(1));
        settle();
        EXPECT_EQ(code(heard[0]), c.code);
        EXPECT_TRUE(manager().goodsRequestFinished());
    }
    EXPECT_EQ(heard[0]["Msg"], "Cannot connect to iTunes Store");
}

TEST_F(IAPManagerTest, PurchaseWhileOneRunsChangesNothing) {
    manager().startObserving();
    storekit::StoreScript::setResponseDelay(5);
    buy("gem.100");
    ASSERT_FALSE(manager().goodsRequestFinished());
    const Value model = platform::UserDefaults::standard().objectForKey("goodsModel");
    const Value number = platform::UserDefaults::standard().objectForKey("OrderNumber");

    manager().purchaseWithOrder(orderFor("gem.500", "4.99"), "CV-other");
    EXPECT_TRUE(log().contains("上次请求还未完成，请稍等"));
    EXPECT_TRUE(SDKUtils::loadingBannerWindow());
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("goodsModel"), model);
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("OrderNumber"), number);

    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(code(heard[0]), "6");
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(IAPManagerTest, StartObservingTwiceThenPurchaseInTheSameTurn) {
    const std::string number = serverOrder("gem.100");
    manager().startObserving();
    manager().startObserving();
    manager().purchaseWithOrder(orderFor("gem.100"), number);
    EXPECT_FALSE(manager().goodsRequestFinished()) << "accepted in the same turn";
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(heard.size(), 1u) << "one observer, one verification";
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 1);
}

TEST_F(IAPManagerTest, LostAnswerReleasesThePurchaseAndTheFileIsSentAgain) {
    manager().startObserving();
    server->garbageNext("/orders/iosPay", 1);
    buy("gem.100");
    ASSERT_TRUE(runUntil(
        [&] { return server->requestCount("/orders/iosPay") == 1 && manager().goodsRequestFinished(); }));
    settle();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(files().size(), 1u);

    buy("gem.500", "4.99");  // sends the kept file first, then buys
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 2; }));
    settle();
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// Without an order number the payment could not be tied to the game's order: refused before the store is
// asked, with its own code, and the manager stays free for the next purchase.
TEST_F(IAPManagerTest, AnEmptyOrderNumberIsRefusedBeforeTheStoreIsAsked) {
    manager().startObserving();
    manager().purchaseWithOrder(orderFor("gem.100"), "");
    ASSERT_TRUE(heardCount(1));
    settle();
    EXPECT_EQ(code(heard[0]), "8");
    EXPECT_EQ(heard[0]["Msg"], "订单号为空");
    for (const auto& line : journal()) EXPECT_NE(line.rfind("payment:", 0), 0u) << "the store was asked";
    EXPECT_TRUE(manager().goodsRequestFinished());

    buy("gem.100");
    ASSERT_TRUE(heardCount(2));
    settle();
    EXPECT_EQ(code(heard[1]), "6");
    EXPECT_EQ(server->creditCount(uid), 1);
}

// The receipt cannot be read: nothing incomplete is sent, the transaction stays with the store (which
// delivers it again at the next start) and the file keeps the order.
TEST_F(IAPManagerTest, AnUnreadableReceiptKeepsThePaymentUntilItCanBeSent) {
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"3001", "3002"});
    ASSERT_TRUE(platform::AppSandbox::createDirectory(storekit::appStoreReceiptPath()));
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished(); }));
    settle();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 0) << "an incomplete request went out";
    EXPECT_EQ(code(heard[0]), "7");
    EXPECT_EQ(unfinished(), 1u) << "finished without a complete record";

    // The reading rule moved the damaged receipt aside when it was read; the store writes a new one with
    // the next purchase.
    EXPECT_FALSE(platform::AppSandbox::fileExists(storekit::appStoreReceiptPath()));
    buy("gem.500", "4.99");
    ASSERT_TRUE(runUntil([&] { return server->creditCount(uid) == 1; }));
    settle();
    startAgain();
    EXPECT_EQ(server->creditCount(uid), 2);
    EXPECT_EQ(server->creditedMoney(uid), 99 + 499);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(unfinished(), 0u);
}

// A 200 that names another purchase is no credit: the file stays and is sent again.
TEST_F(IAPManagerTest, AnAnswerNamingAnotherPurchaseIsAFailedVerification) {
    manager().startObserving();
    storekit::StoreScript::chooseTransactionIds({"6001"});
    const Value other = {
        {"code", 200},
        {"msg", "credited"},
        {"result", {{"out_trade_no", "CV-other"}, {"transaction_id", "999"}, {"money", 499}}}};
    server->answerNext("/orders/iosPay", 2, other.dump());
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished(); }));
    settle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(code(heard[0]), "7");
    EXPECT_EQ(files(), std::vector<std::string>{"6001.plist"});

    startAgain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(code(heard[1]), "6");
    EXPECT_EQ(heard[1]["Result"]["result"]["transaction_id"], "6001");
    EXPECT_EQ(server->creditCount(uid), 1);
    EXPECT_TRUE(files().empty());
}

// Sending the same too-large request again two seconds later cannot help: each refusal as too large is told
// to the game, and the file waits for the next start.
TEST_F(IAPManagerTest, ARefusalAsTooLargeIsToldAndNotRepeatedSilently) {
    manager().startObserving();
    server->failNext("/orders/iosPay", 2, 413, "The request body is too large.");
    buy("gem.100");
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(runUntil([&] { return manager().goodsRequestFinished(); }));
    settle();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 1);
    startAgain();
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 2);
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& n : heard) EXPECT_EQ(code(n), "7");
    startAgain();
    EXPECT_EQ(code(heard.back()), "6");
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace corvane::testing
