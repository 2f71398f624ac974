// Orders and credits over HTTP: exactly one credit per transaction, also under concurrent repeats and across
// a restart; the stored-receipt form; the web payment page.
#include "endpoints.h"
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <thread>

namespace sandbox::testing {
namespace {

class OrdersTest : public ServerTest {
  protected:
    Json createOrder(const Json& user,
                     const FieldList& extra = {{"productid", "gem.pack.1"}, {"money", "4.99"}}) {
        FieldList fields = {{"pf", "3"}, {"uid", text(user["uid"])}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        return client->call("/orders/create", fields, text(user["token"]));
    }
    Json verify(Client& with, const Json& user, const std::string& outTradeNo, const std::string& transaction,
                bool storedForm = false) {
        FieldList fields = {{"pf", "3"},
                            {"uid", text(user["uid"])},
                            {"productid", "gem.pack.1"},
                            {"out_trade_no", outTradeNo},
                            {"receipt_data", signedReceipt({{transaction}})}};
        fields.push_back({storedForm ? "transaction_id" : "transactionId", transaction});
        if (!storedForm) fields.push_back({"environment", "sandbox"});
        return with.call("/orders/iosPay", fields, text(user["token"]), "PATCH");
    }
};

TEST_F(OrdersTest, CreditsATransactionOnceWhateverTheRepeats) {
    Json user = guest();
    Json order = createOrder(user);
    ASSERT_EQ(order["code"], 200) << order.dump();
    const std::string outTradeNo = order["result"]["out_trade_no"];
    EXPECT_FALSE(order["result"]["uuid"].get<std::string>().empty());
    EXPECT_EQ(order["result"]["qzfUrl"], "");

    Json first = verify(*client, user, outTradeNo, "1000000001");
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["result"]["money"], 499);
    EXPECT_EQ(first["result"]["repeated"], 0);
    Json repeat = verify(*client, user, outTradeNo, "1000000001", /*storedForm=*/true);
    EXPECT_EQ(repeat["code"], 200) << "a repeat is answered as success";
    EXPECT_EQ(repeat["result"]["money"], 499);
    EXPECT_EQ(repeat["result"]["repeated"], 1);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 1);

    // The same transaction for another order, or another transaction for a paid order: refused, no credit.
    Json second = createOrder(user);
    EXPECT_EQ(verify(*client, user, second["result"]["out_trade_no"], "1000000001")["code"], 409);
    EXPECT_EQ(verify(*client, user, outTradeNo, "1000000002")["code"], 409);
    EXPECT_EQ(server->creditedMoney(text(user["uid"])), 499);
}

TEST_F(OrdersTest, ConcurrentRepeatsCreditOnce) {
    Json user = guest();
    const std::string outTradeNo = createOrder(user)["result"]["out_trade_no"];
    constexpr int kThreads = 8;
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            Client own(server->baseUrl());
            if (verify(own, user, outTradeNo, "2000000001", i % 2 == 1)["code"] == 200) ++successes;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(successes, kThreads);
    EXPECT_EQ(server->creditCount(), 1);
    EXPECT_EQ(server->creditedMoney(), 499);
}

TEST_F(OrdersTest, RefusesWithoutSessionOrFieldsOrForSomeoneElsesOrder) {
    Json user = guest();
    Json other = guest();
    Json wrongToken = client->call("/orders/create", {{"uid", text(user["uid"])}, {"productid", "p"}}, "bad");
    EXPECT_EQ(wrongToken["code"], 203);
    Json mixed = client->call("/orders/create", {{"uid", text(user["uid"])}, {"productid", "p"}},
                              text(other["token"]));
    EXPECT_EQ(mixed["code"], 203) << "the token must belong to the uid";
    EXPECT_EQ(createOrder(user, {{"money", "1"}})["code"], 400) << "no product";

    const std::string outTradeNo = createOrder(user)["result"]["out_trade_no"];
    EXPECT_EQ(verify(*client, other, outTradeNo, "3000000001")["code"], 404);
    EXPECT_EQ(verify(*client, user, "CV-unknown", "3000000001")["code"], 404);
    EXPECT_EQ(verify(*client, user, outTradeNo, "")["code"], 400);
    EXPECT_EQ(server->creditCount(), 0);
}

TEST_F(OrdersTest, CreditsOnlyWhatTheStoreSignedForThatOrder) {
    Json user = guest();
    Json order = createOrder(user);
    const std::string outTradeNo = order["result"]["out_trade_no"];
    auto call = [&](FieldList fields) {
        fields.insert(fields.begin(), {{"uid", text(user["uid"])}, {"pf", "3"}});
        return client->call("/orders/iosPay", fields, text(user["token"]), "PATCH")["code"];
    };
    const std::string forged =
        signedReceipt({{"6000000001"}}, 0, CORVANE_SOURCE_DIR "/dev-keys/sandbox-rsa1024-private.pem");
    EXPECT_EQ(call({{"out_trade_no", outTradeNo}, {"transactionId", "6000000001"}}), 400) << "no receipt";
    EXPECT_EQ(call({{"out_trade_no", outTradeNo}, {"transactionId", "6000000001"}, {"receipt_data", forged}}),
              400)
        << "signed by someone else";
    EXPECT_EQ(call({{"out_trade_no", outTradeNo},
                    {"transactionId", "6000000001"},
                    {"receipt_data", signedReceipt({{"6000000002"}})}}),
              400)
        << "the transaction is not in the receipt";
    EXPECT_EQ(call({{"out_trade_no", outTradeNo},
                    {"transactionId", "6000000001"},
                    {"receipt_data", signedReceipt({{"6000000001", "gem.other"}})}}),
              400)
        << "the receipt bought another product";
    EXPECT_EQ(server->creditCount(), 0);

    // Without "out_trade_no": the order the payment was tagged with (its uuid or its number), then the order
    // the transaction was credited to.
    const std::string uuid = order["result"]["uuid"];
    EXPECT_EQ(call({{"transactionId", "6000000001"},
                    {"receipt_data", signedReceipt({{"6000000001", "gem.pack.1", uuid}})}}),
              200);
    EXPECT_EQ(call({{"transaction_id", "6000000001"}, {"receipt_data", signedReceipt({{"6000000001"}})}}),
              200);
    const std::string second = createOrder(user)["result"]["out_trade_no"];
    EXPECT_EQ(call({{"transaction_id", "6000000003"},
                    {"receipt_data", signedReceipt({{"6000000003", "gem.pack.1", second}})}}),
              200);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 2);
}

TEST_F(OrdersTest, AcceptsReceiptsFarOverTheFormLimit) {
    Json user = guest();
    const std::string outTradeNo = createOrder(user)["result"]["out_trade_no"];
    const std::string receipt = signedReceipt({{"7000000001"}}, 64 * 1024);
    ASSERT_GT(receipt.size(), 64u * 1024);
    Json answer = client->call("/orders/iosPay",
                               {{"uid", text(user["uid"])},
                                {"out_trade_no", outTradeNo},
                                {"transaction_id", "7000000001"},
                                {"receipt_data", receipt}},
                               text(user["token"]), "PATCH");
    EXPECT_EQ(answer["code"], 200) << answer.dump();
    EXPECT_EQ(server->creditCount(), 1);
}

TEST_F(OrdersTest, RefusesOrdersWithAnInvalidAmount) {
    Json user = guest();
    for (const char* money : {"-1", "NaN", "", "1e308", "4,99"}) {
        EXPECT_EQ(createOrder(user, {{"productid", "gem.pack.1"}, {"money", money}})["code"], 400) << money;
    }
    EXPECT_EQ(createOrder(user, {{"productid", "gem.pack.1"}})["code"], 400) << "no amount";
    EXPECT_EQ(createOrder(user, {{"productid", "gem.pack.1"}, {"money", "0.99"}})["code"], 200);
}

TEST_F(OrdersTest, FaultsAfterTheCreditStillCreditOnce) {
    Json user = guest();
    const std::string outTradeNo = createOrder(user)["result"]["out_trade_no"];
    server->patchConfigJson(
        R"({"faults": {"/orders/iosPay": [{"kind": "close_after"}, {"kind": "html", "status": 500}]}})");
    EXPECT_FALSE(verify(*client, user, outTradeNo, "8000000001").contains("code")) << "connection dropped";
    EXPECT_EQ(server->creditCount(), 1) << "handled before the drop";
    Client fresh(server->baseUrl());
    auto html = fresh.http().Patch("/orders/iosPay", "envkeydata=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 500);
    EXPECT_NE(html->body.find("<html"), std::string::npos);
    Client another(server->baseUrl());
    Json again = verify(another, user, outTradeNo, "8000000001");
    EXPECT_EQ(again["code"], 200);
    EXPECT_EQ(again["result"]["repeated"], 1);
    EXPECT_EQ(server->creditCount(), 1);
}

TEST_F(OrdersTest, CreditFieldAndPricesFollowTheConfiguration) {
    ASSERT_TRUE(server->patchConfigJson(
        R"({"orders": {"credit_field": "report_money", "products": {"gem.pack.1": 1099}}})"));
    Json user = guest();
    const std::string outTradeNo = createOrder(user)["result"]["out_trade_no"];
    Json credit = verify(*client, user, outTradeNo, "4000000001");
    EXPECT_EQ(credit["result"]["report_money"], 1099) << credit.dump();
    EXPECT_FALSE(credit["result"].contains("money"));

    struct Price {
        const char* text;
        std::optional<int64_t> hundredths;
    };
    for (const Price& p : {Price{"4.99", 499}, Price{"5", 500}, Price{"0.5", 50}, Price{"1.999", 199},
                           Price{"", std::nullopt}, Price{"-1", std::nullopt}, Price{"4,99", std::nullopt}}) {
        EXPECT_EQ(hundredthsOfPrice(p.text), p.hundredths) << p.text;
    }
}

TEST_F(OrdersTest, WebPaymentPageCreditsTheOrder) {
    ASSERT_TRUE(server->patchConfigJson(R"({"orders": {"web_payment": true}})"));
    Json user = guest();
    Json order = createOrder(user);
    const std::string page = order["result"]["qzfUrl"];
    ASSERT_EQ(page.rfind(server->baseUrl() + "/pay/page?out_trade_no=", 0), 0u) << page;
    auto shown = client->get(page.substr(server->baseUrl().size()));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("gem.pack.1"), std::string::npos);
    auto paid = client->http().Post("/pay/confirm", "out_trade_no=" + text(order["result"]["out_trade_no"]),
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 1);
}

TEST(OrdersRestartTest, AccountsAndCreditsSurviveARestart) {
    ScratchDir data;
    ServerOptions options;
    options.dataDir = data.path();
    options.quiet = true;
    Json user;
    {
        Server first(options);
        ASSERT_TRUE(first.start());
        Client client(first.baseUrl());
        user = client.call("/users/create", {{"type", "reg"}})["result"];
        Json order =
            client.call("/orders/create", {{"uid", text(user["uid"])}, {"productid", "p"}, {"money", "2"}},
                        text(user["token"]));
        Json credit = client.call("/orders/iosPay",
                                  {{"uid", text(user["uid"])},
                                   {"out_trade_no", text(order["result"]["out_trade_no"])},
                                   {"transactionId", "5000000001"},
                                   {"receipt_data", signedReceipt({{"5000000001", "p"}})}},
                                  text(user["token"]), "PATCH");
        ASSERT_EQ(credit["code"], 200) << credit.dump();
    }
    Server second(options);
    ASSERT_TRUE(second.start());
    Client client(second.baseUrl());
    Json relogin = client.call(
        "/users/login", {{"type", "login"}, {"uid", text(user["uid"])}, {"username", text(user["username"])}},
        text(user["token"]));
    EXPECT_EQ(relogin["code"], 200) << relogin.dump();
    EXPECT_EQ(second.creditCount(), 1);
    EXPECT_EQ(second.creditedMoney(), 200);
    Json next = client.call("/users/create", {{"type", "reg"}})["result"];
    EXPECT_NE(next["uid"], user["uid"]);
}

}  // namespace
}  // namespace sandbox::testing
