// Purchase outcomes reach the game and the attribution service: every "IAPResult" notification is forwarded
// to payFinished, and each credited purchase is reported once, from its credit notification, with the amounts
// and switches of the configuration.
#include "manager_fixture.h"

#include "platform/foundation/app_sandbox.h"

#include <algorithm>

namespace corvane::testing {
namespace {

constexpr const char* kCredited = "支付成功,已经到账";

class PurchaseReportsTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        SDKManager::shared();  // the observer is registered when the manager is created
    }

    void configure(const Value& switches) {
        Value config = {{"adjust",
                         {{"event", {{"Times_Purchase", "pay001"}, {"Purchase_Unique", "pay002"}}},
                          {"currency", "USD"}}}};
        config.update(switches);
        KeychainStore::saveObject(kConfigInforKey, config);
    }

    static void post(const Value& object) {
        platform::NotificationCenter::defaultCenter().post("IAPResult", object);
    }

    // What the purchase coordinator posts for a credit: the credit notification, then its state-2 twin with
    // the same "Result".
    static void postCredit(const Value& credit) {
        Value answer = {{"code", 200}, {"msg", "ok"}, {"result", credit}, {"Code", "6"}};
        post({{"Msg", kCredited}, {"Result", answer}});
        post({{"Msg", kCredited}, {"state", 2}, {"Result", answer}});
    }
};

TEST_F(PurchaseReportsTest, EachCreditIsReportedOnceWithTheConfiguredEvents) {
    struct Case {
        const char* name;
        Value switches;
        Value credit;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"report_money without switches",
         Value::object(),
         {{"report_money", 499}},
         {"pay001 4.99", "pay002"}},
        {"report_money as text", Value::object(), {{"report_money", "499"}}, {"pay001 4.99", "pay002"}},
        {"report_pay_times 0", {{"report_pay_times", 0}}, {{"report_money", 499}}, {"pay002"}},
        {"report_pay_purchase 0", {{"report_pay_purchase", 0}}, {{"report_money", 499}}, {"pay001 4.99"}},
        {"report_money 0", Value::object(), {{"report_money", 0}}, {"pay001", "pay002"}},
        {"money ignores the switches",
         {{"report_pay_times", 0}, {"report_pay_purchase", 0}},
         {{"money", "250"}},
         {"pay001 2.5", "pay002"}},
        {"money that is no number", Value::object(), {{"money", "free"}}, {"pay001", "pay002"}},
        // No purchase costs that much: the amount is not tracked, the purchase still is.
        {"money 1e308", Value::object(), {{"money", 1e308}}, {"pay002"}},
        {"report_money 1e308", Value::object(), {{"report_money", "1e308"}}, {"pay002"}},
        {"negative money", Value::object(), {{"money", -499}}, {"pay002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.switches);
        const auto before = journalEvents().size();
        const auto forwarded = game->count("payFinished");
        postCredit(c.credit);
        auto events = journalEvents();
        EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(before), events.end()),
                  c.events);
        EXPECT_EQ(game->count("payFinished"), forwarded + 2);  // the game hears both notifications
    }
}

// The whole way from the game's pay call: the order is created on the server, the store stand-in takes the
// payment, the server checks the receipt and credits it; the game hears the credit and its confirmation, and
// the revenue is reported once.
TEST_F(PurchaseReportsTest, APurchaseTheGameStartsIsCreditedAndReportedOnce) {
    platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", R"({"products": [
      {"productId": "gem.500", "type": "consumable", "price": "4.99", "currency": "USD", "title": "500 gems",
       "description": "A chest of gems"}]})");
    initialise();
    storeGuest();
    PayOrder order;
    order.roleid = "42";
    order.productid = "gem.500";
    order.money = "4.99";
    SDKManager::shared().pay(order);
    ASSERT_TRUE(runUntil([&] { return game->count("payFinished") == 2; }));
    runFor(platform::seconds(2));
    // The credit, its confirmation, then the one signal to grant on.
    ASSERT_EQ(game->names(), (std::vector<std::string>{"payFinished", "payFinished", "purchaseCredited"}));
    EXPECT_EQ(game->calls[2].data["productId"], "gem.500");
    game->calls.pop_back();
    for (const auto& call : game->calls) {
        EXPECT_EQ(call.data["Msg"], kCredited);
        EXPECT_EQ(call.data["Result"]["Code"], "6");
        EXPECT_EQ(call.data["Result"]["result"]["productid"], "gem.500");
    }
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 1);
    const auto events = journalEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "pay001 4.99"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "pay002"), 1);
}

// A game that buys again from inside payFinished (a "buy again" button, a queued order): the new purchase
// starts, and each purchase is credited, heard and reported once.
TEST_F(PurchaseReportsTest, BuyingAgainFromInsidePayFinishedCreditsEachPurchaseOnce) {
    class BuyingAgainGame : public RecordingGame {
      public:
        void payFinished(const std::string& message, const Dictionary& result) override {
            RecordingGame::payFinished(message, result);
            if (boughtAgain || platform::textForm(platform::field(result, "Code")) != "6") return;
            boughtAgain = true;
            PayOrder again;
            again.productid = "gem.100";
            again.money = "0.99";
            SDKManager::shared().pay(again);
        }
        bool boughtAgain = false;
    };
    auto buyer = std::make_shared<BuyingAgainGame>();
    game = buyer;
    SDKManager::shared().delegate = game;
    platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", R"({"products": [
      {"productId": "gem.100", "type": "consumable", "price": "0.99", "currency": "USD", "title": "100 gems",
       "description": "A pouch of gems"},
      {"productId": "gem.500", "type": "consumable", "price": "4.99", "currency": "USD", "title": "500 gems",
       "description": "A chest of gems"}]})");
    initialise();
    storeGuest();
    PayOrder order;
    order.productid = "gem.500";
    order.money = "4.99";
    SDKManager::shared().pay(order);
    ASSERT_TRUE(runUntil([&] { return game->count("payFinished") >= 4; }));
    runFor(platform::seconds(5));

    EXPECT_EQ(game->count("payFinished"), 4) << "two purchases, each a credit and its confirmation";
    EXPECT_EQ(game->count("purchaseCredited"), 2);
    for (const auto& call : game->calls) {
        if (call.name == "payFinished") EXPECT_EQ(call.data["Result"]["Code"], "6");
    }
    EXPECT_EQ(server->requestCount("/orders/create"), 2) << "the second purchase was refused";
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 2) << "the first payment was sent again";
    const auto events = journalEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "pay001 4.99"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "pay001 0.99"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "pay002"), 2);
}

TEST_F(PurchaseReportsTest, OutcomesWithoutACreditReachTheGameAndReportNothing) {
    configure(Value::object());
    post({{"Msg", "取消支付"}, {"state", 3}});  // cancelled
    post({{"Msg", kCredited}, {"state", 2}});   // restored: no result
    post({{"Msg", "后台验证失败"}, {"state", 7}, {"Result", {{"code", 500}, {"result", {{"money", 499}}}}}});
    post({{"Msg", "支付成功,已经到账"},
          {"Result", {{"code", 200}, {"result", {{"money", 499}}}}}});  // no "Code"

    EXPECT_TRUE(journalEvents().empty());
    ASSERT_EQ(game->count("payFinished"), 4);
    EXPECT_EQ(game->calls[0].data["Msg"], "取消支付");
    // A failure without "Result" gets one holding only its error; an outcome that is none gets none.
    EXPECT_EQ(game->calls[0].data["Result"].size(), 1u);
    EXPECT_EQ(errorOf(game->calls[0].data["Result"]).code, ErrorCode::Cancelled);
    EXPECT_TRUE(game->calls[1].data["Result"].is_null());
    EXPECT_EQ(errorOf(game->calls[2].data["Result"]).code, ErrorCode::CreditNotConfirmed);
    EXPECT_EQ(errorOf(game->calls[2].data["Result"]).serverCode, 500);
    EXPECT_FALSE(errorOf(game->calls[3].data["Result"]));
}

TEST_F(PurchaseReportsTest, TheAlternativePathsCreditIsReportedOnce) {
    configure(Value::object());
    // The receipt store's path posts one notification per outcome, with "Code" and no "state".
    post({{"Msg", kCredited},
          {"Result", {{"code", 200}, {"result", {{"report_money", 199}}}, {"Code", "6"}}}});
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"pay001 1.99", "pay002"}));
}

TEST_F(PurchaseReportsTest, AGameWithoutDelegateStillHasItsRevenueReported) {
    configure(Value::object());
    game.reset();
    postCredit({{"report_money", 499}});
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"pay001 4.99", "pay002"}));
}

}  // namespace
}  // namespace corvane::testing
