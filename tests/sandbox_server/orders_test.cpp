// Orders and credits over HTTP: exactly one credit per transaction, also under concurrent repeats and across
// a restart; the stored-receipt form; prices from the server's table; receipts tied to their app, order and
// buyer; the web payment page.
#include "endpoints.h"
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace sandbox::testing {
namespace {

// Adds two helpers to ServerTest that most tests here build on: createOrder makes an order as a
// given guest, and verify sends the receipt check for that order, tagged with the order's uuid, as
// a client of the store would.
class OrdersTest : public ServerTest {
  protected:
    // The default extra fields buy the demo product at 4.99; passing other extras replaces both,
    // so a test can leave out the product or the amount entirely.
    Json createOrder(const Json& user,
                     const FieldList& extra = {{"productid", kDemoProduct}, {"money", "4.99"}}) {
        FieldList fields = {{"pf", "3"}, {"uid", text(user["uid"])}};
        // Extras go after pf and uid, so the request always carries the caller's uid and the
        // session token sent is that same user's.
        fields.insert(fields.end(), extra.begin(), extra.end());
        return client->call("/orders/create", fields, text(user["token"]));
    }
    // The verification the SDK sends for a payment it tagged with the order's uuid.
    Json verify(Client& with, const Json& user, const Json& order, const std::string& transaction,
                bool storedForm = false) {
        // Both the receipt's tag (the uuid) and out_trade_no come from the create answer, so the
        // receipt and the request name the same order.
        const Json& created = order["result"];
        FieldList fields = {
            {"pf", "3"},
            {"uid", text(user["uid"])},
            {"productid", kDemoProduct},
            {"out_trade_no", text(created["out_trade_no"])},
            {"receipt_data", signedReceipt({{transaction, kDemoProduct, text(created["uuid"])}})}};
        // storedForm switches the key to transaction_id and leaves out environment; the server
        // must take both forms for the same transaction.
        fields.push_back({storedForm ? "transaction_id" : "transactionId", transaction});
        if (!storedForm) fields.push_back({"environment", "sandbox"});
        return with.call("/orders/iosPay", fields, text(user["token"]), "PATCH");
    }
};

// One transaction, one credit: the first check credits 4.99 as 499 hundredths, a repeat is still
// answered 200 but marked repeated, and crossing a transaction with another order is refused.
TEST_F(OrdersTest, CreditsATransactionOnceWhateverTheRepeats) {
    Json user = guest();
    Json order = createOrder(user);
    ASSERT_EQ(order["code"], 200) << order.dump();
    EXPECT_FALSE(order["result"]["uuid"].get<std::string>().empty());
    EXPECT_EQ(order["result"]["qzfUrl"], "");

    Json first = verify(*client, user, order, "1000000001");
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["result"]["money"], 499);
    EXPECT_EQ(first["result"]["repeated"], 0);
    // The repeat uses the stored form, so a repeat is recognised whichever key carries the
    // transaction.
    Json repeat = verify(*client, user, order, "1000000001", /*storedForm=*/true);
    EXPECT_EQ(repeat["code"], 200) << "a repeat is answered as success";
    EXPECT_EQ(repeat["result"]["money"], 499);
    EXPECT_EQ(repeat["result"]["repeated"], 1);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 1);

    // The same transaction for another order, or another transaction for a paid order: refused, no credit.
    Json second = createOrder(user);
    // A transaction already credited to the first order cannot pay a second one (409), and a paid
    // order cannot take a second transaction (409).
    EXPECT_EQ(verify(*client, user, second, "1000000001")["code"], 409);
    EXPECT_EQ(verify(*client, user, order, "1000000002")["code"], 409);
    // Both refusals left the user's credited total at the single 499.
    EXPECT_EQ(server->creditedMoney(text(user["uid"])), 499);
}

// Eight threads check the same transaction for the same order at once, half in each form; each
// must get 200, yet only one credit of 499 may be stored.
TEST_F(OrdersTest, ConcurrentRepeatsCreditOnce) {
    Json user = guest();
    const Json order = createOrder(user);
    constexpr int kThreads = 8;
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread opens its own Client, so the requests arrive on separate connections and
            // can overlap at the server.
            Client own(server->baseUrl());
            if (verify(own, user, order, "2000000001", i % 2 == 1)["code"] == 200) ++successes;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(successes, kThreads);
    EXPECT_EQ(server->creditCount(), 1);
    EXPECT_EQ(server->creditedMoney(), 499);
}

// Session and ownership checks: a bad token and a real token of another uid both get 203, an order
// without a product 400; a check by another account, for an unknown order number, or with an empty
// transaction is refused without credit.
TEST_F(OrdersTest, RefusesWithoutSessionOrFieldsOrForSomeoneElsesOrder) {
    Json user = guest();
    Json other = guest();
    Json wrongToken =
        client->call("/orders/create", {{"uid", text(user["uid"])}, {"productid", kDemoProduct}}, "bad");
    EXPECT_EQ(wrongToken["code"], 203);
    Json mixed = client->call("/orders/create", {{"uid", text(user["uid"])}, {"productid", kDemoProduct}},
                              text(other["token"]));
    EXPECT_EQ(mixed["code"], 203) << "the token must belong to the uid";
    EXPECT_EQ(createOrder(user, {{"money", "1"}})["code"], 400) << "no product";

    const Json order = createOrder(user);
    EXPECT_EQ(verify(*client, other, order, "3000000001")["code"], 404);
    // A copy of a real order with only the order number replaced, so the receipt stays valid and
    // just the lookup fails.
    Json unknown = order;
    unknown["result"]["out_trade_no"] = "CV-unknown";
    EXPECT_EQ(verify(*client, user, unknown, "3000000001")["code"], 404);
    EXPECT_EQ(verify(*client, user, order, "")["code"], 400);
    EXPECT_EQ(server->creditCount(), 0);
}

// Each receipt below differs from a valid one in one respect, and each must be refused with 400
// and its own message; then the checks without out_trade_no find the order from the receipt's tag.
TEST_F(OrdersTest, CreditsOnlyWhatTheStoreSignedForThatOrder) {
    Json user = guest();
    Json order = createOrder(user);
    const std::string outTradeNo = order["result"]["out_trade_no"];
    const std::string uuid = order["result"]["uuid"];
    // Prepends uid and pf, so each case lists only the fields that vary.
    auto call = [&](FieldList fields) {
        fields.insert(fields.begin(), {{"uid", text(user["uid"])}, {"pf", "3"}});
        return client->call("/orders/iosPay", fields, text(user["token"]), "PATCH");
    };
    // The same purchase signed with a different private key than the store key used elsewhere, to
    // stand for a receipt the store did not sign.
    const std::string forged = signedReceipt({{"6000000001", kDemoProduct, uuid}}, 0,
                                             CORVANE_SOURCE_DIR "/dev-keys/sandbox-rsa1024-private.pem");
    struct Refused {
        const char* what;
        FieldList fields;
        const char* msg;
    };
    const Refused refused[] = {
        {"no receipt",
         {{"out_trade_no", outTradeNo}, {"transactionId", "6000000001"}},
         "Missing field: receipt_data"},
        {"signed by someone else",
         {{"out_trade_no", outTradeNo}, {"transactionId", "6000000001"}, {"receipt_data", forged}},
         "The receipt is not signed by the store"},
        {"the transaction is not in the receipt",
         {{"out_trade_no", outTradeNo},
          {"transactionId", "6000000001"},
          {"receipt_data", signedReceipt({{"6000000002", kDemoProduct, uuid}})}},
         "The transaction is not in the receipt"},
        {"the receipt bought another product",
         {{"out_trade_no", outTradeNo},
          {"transactionId", "6000000001"},
          {"receipt_data", signedReceipt({{"6000000001", "com.corvane.demo.gems100", uuid}})}},
         "The product does not match the order"},
        {"the receipt is another game's",
         {{"out_trade_no", outTradeNo},
          {"transactionId", "6000000001"},
          {"receipt_data",
           signedReceipt({{"6000000001", kDemoProduct, uuid}}, 0,
                         CORVANE_SOURCE_DIR "/dev-keys/store-rsa2048-private.pem", "com.other.game")}},
         "The receipt is for another app"},
        {"a receipt without a bundle id",
         {{"out_trade_no", outTradeNo},
          {"transactionId", "6000000001"},
          {"receipt_data", signedReceipt({{"6000000001", kDemoProduct, uuid}}, 0,
                                         CORVANE_SOURCE_DIR "/dev-keys/store-rsa2048-private.pem", "")}},
         "The receipt is for another app"},
    };
    // Both the code and the exact message are compared, so a case refused for the wrong reason
    // still fails.
    for (const Refused& r : refused) {
        Json answer = call(r.fields);
        EXPECT_EQ(answer["code"], 400) << r.what;
        EXPECT_EQ(answer["msg"], r.msg) << r.what;
    }
    EXPECT_EQ(server->creditCount(), 0);

    // Without "out_trade_no": the order the payment was tagged with (its uuid or its number), then the order
    // the transaction was credited to.
    EXPECT_EQ(call({{"transactionId", "6000000001"},
                    {"receipt_data", signedReceipt({{"6000000001", kDemoProduct, uuid}})}})["code"],
              200);
    // The same transaction again, in the stored form: a repeat of the credit just made, still 200.
    EXPECT_EQ(call({{"transaction_id", "6000000001"},
                    {"receipt_data", signedReceipt({{"6000000001", kDemoProduct, uuid}})}})["code"],
              200);
    // This receipt is tagged with the second order's number instead of its uuid; the order is
    // found through that number.
    const std::string second = createOrder(user)["result"]["out_trade_no"];
    EXPECT_EQ(call({{"transaction_id", "6000000003"},
                    {"receipt_data", signedReceipt({{"6000000003", kDemoProduct, second}})}})["code"],
              200);
    // Two credits: 6000000001 once despite its repeat, and 6000000003.
    EXPECT_EQ(server->creditCount(text(user["uid"])), 2);
}

// A receipt read off one player's device (or a log) cannot pay another order: the payment's tag must name the
// order, and the order must be the caller's.
TEST_F(OrdersTest, APaymentPaysOnlyTheOrderItWasTaggedWithAndOnlyForItsBuyer) {
    Json buyer = guest();
    Json thief = guest();
    const Json bought = createOrder(buyer);
    const Json thiefsOrder = createOrder(thief);
    const Json buyersOtherOrder = createOrder(buyer);
    // One receipt, tagged with the buyer's first order, is offered in every attempt below.
    const std::string receipt = signedReceipt({{"9000000001", kDemoProduct, text(bought["result"]["uuid"])}});
    auto redeem = [&](const Json& user, const Json& order) {
        FieldList fields = {
            {"uid", text(user["uid"])}, {"transactionId", "9000000001"}, {"receipt_data", receipt}};
        // A null order leaves out out_trade_no, so the server must pick the order from the
        // receipt's tag alone.
        if (!order.is_null()) fields.push_back({"out_trade_no", text(order["result"]["out_trade_no"])});
        return client->call("/orders/iosPay", fields, text(user["token"]), "PATCH");
    };
    struct Attempt {
        const char* what;
        Json user;
        Json order;
        int code;
        const char* msg;
    };
    // The thief's own order and the buyer's other order get 409 because the tag names another
    // order; the buyer's order looked up by the thief gets 404, as if it did not exist.
    const Attempt attempts[] = {
        {"another account, its own order", thief, thiefsOrder, 409, "The payment was made for another order"},
        {"another account, the buyer's order", thief, bought, 404, "Unknown order"},
        {"another account, the order the tag names", thief, Json(), 404, "Unknown order"},
        {"the buyer, another of its orders", buyer, buyersOtherOrder, 409,
         "The payment was made for another order"},
    };
    for (const Attempt& a : attempts) {
        Json answer = redeem(a.user, a.order);
        EXPECT_EQ(answer["code"], a.code) << a.what << ": " << answer.dump();
        EXPECT_EQ(answer["msg"], a.msg) << a.what;
    }
    EXPECT_EQ(server->creditCount(), 0);
    // After all the refused attempts the rightful buyer still collects the one credit.
    Json credited = redeem(buyer, bought);
    EXPECT_EQ(credited["code"], 200) << "the buyer still gets it: " << credited.dump();
    EXPECT_EQ(server->creditCount(text(buyer["uid"])), 1);

    // A payment that carries no order at all is nobody's to claim.
    const Json fresh = createOrder(buyer);
    // signedReceipt here gets only a transaction, with no product or tag, so the payment names no
    // order.
    Json untagged = client->call("/orders/iosPay",
                                 {{"uid", text(buyer["uid"])},
                                  {"out_trade_no", text(fresh["result"]["out_trade_no"])},
                                  {"transactionId", "9000000002"},
                                  {"receipt_data", signedReceipt({{"9000000002"}})}},
                                 text(buyer["token"]), "PATCH");
    EXPECT_EQ(untagged["code"], 409) << untagged.dump();
    EXPECT_EQ(server->creditCount(), 1);
}

// The receipt is padded past 64 KiB (checked just below), and the credit must still go through.
TEST_F(OrdersTest, AcceptsReceiptsFarOverTheFormLimit) {
    Json user = guest();
    const Json order = createOrder(user);
    const std::string receipt =
        signedReceipt({{"7000000001", kDemoProduct, text(order["result"]["uuid"])}}, 64 * 1024);
    ASSERT_GT(receipt.size(), 64u * 1024);
    Json answer = client->call("/orders/iosPay",
                               {{"uid", text(user["uid"])},
                                {"out_trade_no", text(order["result"]["out_trade_no"])},
                                {"transaction_id", "7000000001"},
                                {"receipt_data", receipt}},
                               text(user["token"]), "PATCH");
    EXPECT_EQ(answer["code"], 200) << answer.dump();
    EXPECT_EQ(server->creditCount(), 1);
}

TEST_F(OrdersTest, RefusesOrdersWithAnInvalidAmount) {
    Json user = guest();
    // Refused: negative, not a number, empty, overflowing exponent, comma, lone dot, zero, three
    // decimals, trailing or leading dot, leading space.
    for (const char* money :
         {"-1", "NaN", "", "1e308", "4,99", ".", "0", "0.00", "1.999", "5.", ".5", " 1"}) {
        EXPECT_EQ(createOrder(user, {{"productid", kDemoProduct}, {"money", money}})["code"], 400) << money;
    }
    EXPECT_EQ(createOrder(user, {{"productid", kDemoProduct}})["code"], 400) << "no amount";
    // A plain two-decimal amount is accepted, so the refusals above are not about the product.
    EXPECT_EQ(createOrder(user, {{"productid", kDemoProduct}, {"money", "0.99"}})["code"], 200);
}

// The first iosPay call meets close_after: it is handled, then the connection is closed with no
// answer; the next call meets the HTML error page.
TEST_F(OrdersTest, FaultsAfterTheCreditStillCreditOnce) {
    Json user = guest();
    const Json order = createOrder(user);
    server->patchConfigJson(
        R"({"faults": {"/orders/iosPay": [{"kind": "close_after"}, {"kind": "html", "status": 500}]}})");
    // No code in the answer means no JSON came back, yet the credit must already be stored.
    EXPECT_FALSE(verify(*client, user, order, "8000000001").contains("code")) << "connection dropped";
    EXPECT_EQ(server->creditCount(), 1) << "handled before the drop";
    Client fresh(server->baseUrl());
    // The second fault answers any request to the path, whatever its body, with an HTML 500 page.
    auto html = fresh.http().Patch("/orders/iosPay", "envkeydata=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 500);
    EXPECT_NE(html->body.find("<html"), std::string::npos);
    // A third client repeats the check: the fault list is used up, the transaction is found as
    // already credited, and the count stays at one.
    Client another(server->baseUrl());
    Json again = verify(another, user, order, "8000000001");
    EXPECT_EQ(again["code"], 200);
    EXPECT_EQ(again["result"]["repeated"], 1);
    EXPECT_EQ(server->creditCount(), 1);
}

// The credit is the server's price of the product, whatever "money" the client sent; a product the server
// does not sell is refused when the order is made.
TEST_F(OrdersTest, TheServersTablePricesEveryOrder) {
    Json user = guest();
    // The client claims 0.01; the order answers the server's own 4.99 and the credit is 499.
    Json cheap = createOrder(user, {{"productid", kDemoProduct}, {"money", "0.01"}});
    ASSERT_EQ(cheap["code"], 200) << cheap.dump();
    EXPECT_EQ(cheap["result"]["money"], "4.99") << "the order answers what it costs";
    EXPECT_EQ(verify(*client, user, cheap, "4100000001")["result"]["money"], 499);

    // A product the table lacks is refused even with a large amount offered, and nothing is
    // credited for it.
    Json unknown = createOrder(user, {{"productid", "gem.pack.1"}, {"money", "999999999999.99"}});
    EXPECT_EQ(unknown["code"], 400);
    EXPECT_EQ(unknown["msg"], "Unknown product");
    EXPECT_EQ(server->creditedMoney(), 499);
    // One console line must name the built-in table, one of its products and the refusal of
    // others.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("the built-in one, for the demo's catalog") != std::string::npos &&
               line.find("com.corvane.demo.gems550") != std::string::npos &&
               line.find("orders for other products are refused") != std::string::npos;
    })) << "the console says what prices the orders";
}

TEST_F(OrdersTest, UnknownProductsArePricedFromTheStoreCatalogOnlyWhenAllowed) {
    ScratchDir folder;
    const std::string catalog = folder.path() + "/StoreCatalog.json";
    {
        std::ofstream out(catalog);
        out << R"({"products": [{"productId": "gem.pack.1", "price": "1.49"}]})";
    }
    std::string error;
    // Allowing unknown products without a store catalog is refused, and the error names the
    // missing store_catalog.
    EXPECT_FALSE(server->patchConfigJson(R"({"orders": {"allow_unknown_products": true}})", &error))
        << "never priced from the client";
    EXPECT_NE(error.find("store_catalog"), std::string::npos) << error;
    ASSERT_TRUE(server->patchConfigJson(
        Json{{"orders", {{"allow_unknown_products", true}, {"store_catalog", catalog}}}}.dump(), &error))
        << error;
    Json user = guest();
    // Priced from the catalog at 1.49 whatever the client sends, and credited as 149.
    Json order = createOrder(user, {{"productid", "gem.pack.1"}, {"money", "99"}});
    ASSERT_EQ(order["code"], 200) << order.dump();
    EXPECT_EQ(order["result"]["money"], "1.49");
    EXPECT_EQ(createOrder(user, {{"productid", "gem.pack.2"}, {"money", "1"}})["code"], 400)
        << "in neither the table nor the catalog";
    FieldList fields = {
        {"uid", text(user["uid"])},
        {"out_trade_no", text(order["result"]["out_trade_no"])},
        {"transactionId", "4200000001"},
        {"receipt_data", signedReceipt({{"4200000001", "gem.pack.1", text(order["result"]["uuid"])}})}};
    EXPECT_EQ(client->call("/orders/iosPay", fields, text(user["token"]), "PATCH")["result"]["money"], 149);
}

TEST_F(OrdersTest, CreditFieldAndPricesFollowTheConfiguration) {
    // credit_field renames the key of the credit in the answer; the product table overrides the
    // demo price with 1099.
    ASSERT_TRUE(server->patchConfigJson(
        R"({"orders": {"credit_field": "report_money", "products": {"com.corvane.demo.gems550": 1099}}})"));
    Json user = guest();
    const Json order = createOrder(user);
    Json credit = verify(*client, user, order, "4000000001");
    EXPECT_EQ(credit["result"]["report_money"], 1099) << credit.dump();
    EXPECT_FALSE(credit["result"].contains("money"));

    // A table given to a fresh server replaces the demo's: only the studio's products are on sale.
    ASSERT_TRUE(
        server->setConfigJson(R"({"orders": {"bundle_id": "com.studio.game", "products": {"coins": 199}}})"));
    EXPECT_EQ(createOrder(user, {{"productid", "coins"}, {"money", "1.99"}})["code"], 200);
    EXPECT_EQ(createOrder(user)["code"], 400) << "the demo's product is not the studio's";
    // Refused tables: a price not in whole hundredths, a zero price, an empty bundle id.
    for (const char* bad :
         {R"({"orders": {"products": {"coins": 1.99}}})", R"({"orders": {"products": {"coins": 0}}})",
          R"({"orders": {"bundle_id": ""}})"}) {
        EXPECT_FALSE(server->setConfigJson(bad)) << bad;
    }

    struct Price {
        const char* text;
        std::optional<int64_t> hundredths;
    };
    // hundredthsOfPrice takes positive amounts with at most two decimals; "0.5" gives 50, "10.05"
    // gives 1005, while three decimals, a comma, an exponent, zero, an empty string and the
    // thirteen-digit value give no price.
    for (const Price& p : {Price{"4.99", 499}, Price{"5", 500}, Price{"0.5", 50}, Price{"10.05", 1005},
                           Price{"1.999", std::nullopt}, Price{".", std::nullopt}, Price{"0", std::nullopt},
                           Price{"", std::nullopt}, Price{"-1", std::nullopt}, Price{"4,99", std::nullopt},
                           Price{"1e308", std::nullopt}, Price{"9999999999999", std::nullopt}}) {
        EXPECT_EQ(hundredthsOfPrice(p.text), p.hundredths) << p.text;
    }
}

// The store's receipt documents come from outside: one nested deeper than any document of this system is
// refused as not a receipt, both by the credit and by the store-compatible check, and the server stays up.
TEST_F(OrdersTest, ReceiptDocumentsNestedTooDeeplyAreNoReceipts) {
    // 100000 nested empty arrays, far deeper than any document this system writes.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json user = guest();
    const Json order = createOrder(user);
    const std::string receipt = signedReceipt({{"9100000001", kDemoProduct, text(order["result"]["uuid"])}});
    // The receipt is base64 of a JSON document; the deep value is added to that document.
    Json document = Json::parse(*base64Decode(receipt));
    // insert(1, ...) puts the deep member right after the opening brace, so all the original
    // fields stay and only the depth differs.
    const std::string deepDocument = document.dump().insert(1, "\"x\":" + deep + ",");

    Json answer = client->call("/orders/iosPay",
                               {{"uid", text(user["uid"])},
                                {"out_trade_no", text(order["result"]["out_trade_no"])},
                                {"transactionId", "9100000001"},
                                {"receipt_data", base64Encode(deepDocument)}},
                               text(user["token"]), "PATCH");
    EXPECT_EQ(answer["msg"], "The receipt is not signed by the store") << answer.dump();
    EXPECT_EQ(server->creditCount(), 0);

    // Returns the parsed body of a 200 answer, or a null Json otherwise; parsing is asked not to
    // throw.
    auto check = [&](const std::string& body) {
        auto res = client->http().Post("/verifyReceipt", body, "application/json");
        return res && res->status == 200 ? Json::parse(res->body, nullptr, false) : Json();
    };
    EXPECT_EQ(check(Json{{"receipt-data", receipt}}.dump())["status"], 0)
        << "a receipt as the store writes it";
    // Depth in the request body and depth inside the receipt are told apart by two different
    // statuses.
    EXPECT_EQ(check("{\"x\":" + deep + ",\"receipt-data\":\"" + receipt + "\"}")["status"], 21002);
    EXPECT_EQ(check(Json{{"receipt-data", base64Encode(deepDocument)}}.dump())["status"], 21003);
    // A normal check still succeeds afterwards, so neither deep document stopped the server.
    EXPECT_EQ(verify(*client, user, order, "9100000001")["code"], 200) << "still serving";
}

// The value of one query parameter of an address.
std::string queryValue(const std::string& address, const std::string& name) {
    // Takes the first "name=" in the address and returns up to the next & or the end; with no
    // match the result is empty, e.g. "ticket" in "?out_trade_no=CV-1&ticket=ab" gives "ab".
    const size_t start = address.find(name + "=");
    if (start == std::string::npos) return {};
    const size_t from = start + name.size() + 1;
    return address.substr(from, address.find('&', from) - from);
}

TEST_F(OrdersTest, WebPaymentIsServedOnlyWhileOnAndOnlyToTheOrdersOwner) {
    Json user = guest();
    Json other = guest();
    // Returns the status of /pay/confirm, or 0 when no answer came; the token header is sent only
    // when one is given.
    auto confirm = [&](const std::string& body, const std::string& token = {}) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("token", token);
        auto answer = client->http().Post("/pay/confirm", headers, body, "application/x-www-form-urlencoded");
        return answer ? answer->status : 0;
    };

    // Off (the default): no page and no confirmation, whatever is sent.
    const Json before = createOrder(user);
    // With web payment off, the order carries no page address and both endpoints answer 404 even
    // to the owner.
    EXPECT_EQ(before["result"]["qzfUrl"], "");
    const std::string beforeNumber = text(before["result"]["out_trade_no"]);
    EXPECT_EQ(confirm("out_trade_no=" + beforeNumber, text(user["token"])), 404);
    EXPECT_EQ(client->get("/pay/page?out_trade_no=" + beforeNumber)->status, 404);

    ASSERT_TRUE(server->patchConfigJson(R"({"orders": {"web_payment": true}})"));
    // The client's 0.01 must not reach the page, which shows the server's 4.99.
    const Json order = createOrder(user, {{"productid", kDemoProduct}, {"money", "0.01"}});
    const std::string page = order["result"]["qzfUrl"];
    ASSERT_EQ(page.rfind(server->baseUrl() + "/pay/page?out_trade_no=", 0), 0u) << page;
    const std::string number = text(order["result"]["out_trade_no"]);
    const std::string ticket = queryValue(page, "ticket");
    ASSERT_FALSE(ticket.empty()) << page;
    // The page address carries a ticket, never the session token.
    EXPECT_EQ(page.find(text(user["token"])), std::string::npos)
        << "the session token stays out of addresses";
    const std::string othersTicket = queryValue(createOrder(other)["result"]["qzfUrl"], "ticket");

    struct Refused {
        const char* what;
        std::string body;
        std::string token;
        int status;
    };
    // Without any credential the answer is 403; every wrong credential or unknown order gets 404.
    const Refused refused[] = {
        {"no session, no ticket", "out_trade_no=" + number, "", 403},
        {"another account's session", "out_trade_no=" + number, text(other["token"]), 404},
        {"another order's ticket", "out_trade_no=" + number + "&ticket=" + othersTicket, "", 404},
        {"a made-up ticket", "out_trade_no=" + number + "&ticket=" + std::string(64, '0'), "", 404},
        {"an unknown order", "out_trade_no=CV-unknown&ticket=" + ticket, "", 404},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(confirm(r.body, r.token), r.status) << r.what;
        // Cases without a token are also tried as a page request with the same query.
        if (r.token.empty()) EXPECT_EQ(client->get("/pay/page?" + r.body)->status, r.status) << r.what;
    }
    EXPECT_EQ(server->creditCount(), 0);

    // The address is absolute, so the base is cut off before asking the test client.
    auto shown = client->get(page.substr(server->baseUrl().size()));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find(kDemoProduct), std::string::npos);
    EXPECT_NE(shown->body.find("4.99"), std::string::npos) << "the server's price, not the client's";
    EXPECT_NE(shown->body.find(ticket), std::string::npos) << "the form carries the ticket on";
    // As the page's form posts it: the order's own amount, once.
    EXPECT_EQ(confirm("out_trade_no=" + number + "&ticket=" + ticket), 200);
    // A second confirmation of the same order is answered 200 but adds no credit.
    EXPECT_EQ(confirm("out_trade_no=" + number + "&ticket=" + ticket), 200);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 1);
    EXPECT_EQ(server->creditedMoney(text(user["uid"])), 499);

    // The owner's session itself also pays (a client that posts directly); a revoked session's pages lapse.
    EXPECT_EQ(confirm("out_trade_no=" + beforeNumber, text(user["token"])), 200);
    EXPECT_EQ(server->creditCount(text(user["uid"])), 2);
    const Json late = createOrder(user);
    // Revoking the sessions voids the tickets issued under them, so the late order's page no
    // longer pays.
    server->revokeSessions(text(user["uid"]));
    EXPECT_EQ(confirm("out_trade_no=" + text(late["result"]["out_trade_no"]) +
                      "&ticket=" + queryValue(late["result"]["qzfUrl"], "ticket")),
              404);
    EXPECT_EQ(server->creditCount(), 2);
}

// The first server runs in its own scope and is gone before the second starts on the same data
// folder and database.
TEST(OrdersRestartTest, AccountsAndCreditsSurviveARestart) {
    ScratchDir data;
    TestDatabase database;
    ServerOptions options;
    options.dataDir = data.path();
    database.applyTo(options);
    options.quiet = true;
    Json user;
    {
        Server first(options);
        ASSERT_TRUE(first.start());
        Client client(first.baseUrl());
        user = client.call("/users/create", {{"type", "reg"}})["result"];
        // The client offers 2 for gems100; the credit later read back is 99, from the server's
        // table.
        Json order = client.call(
            "/orders/create",
            {{"uid", text(user["uid"])}, {"productid", "com.corvane.demo.gems100"}, {"money", "2"}},
            text(user["token"]));
        Json credit = client.call(
            "/orders/iosPay",
            {{"uid", text(user["uid"])},
             {"out_trade_no", text(order["result"]["out_trade_no"])},
             {"transactionId", "5000000001"},
             {"receipt_data",
              signedReceipt({{"5000000001", "com.corvane.demo.gems100", text(order["result"]["uuid"])}})}},
            text(user["token"]), "PATCH");
        ASSERT_EQ(credit["code"], 200) << credit.dump();
    }
    Server second(options);
    ASSERT_TRUE(second.start());
    Client client(second.baseUrl());
    // The old token still logs in, so sessions outlived the restart.
    Json relogin = client.call(
        "/users/login", {{"type", "login"}, {"uid", text(user["uid"])}, {"username", text(user["username"])}},
        text(user["token"]));
    EXPECT_EQ(relogin["code"], 200) << relogin.dump();
    EXPECT_EQ(second.creditCount(), 1);
    EXPECT_EQ(second.creditedMoney(), 99);
    Json next = client.call("/users/create", {{"type", "reg"}})["result"];
    // A new account after the restart gets a uid different from the stored one.
    EXPECT_NE(next["uid"], user["uid"]);
}

}  // namespace
}  // namespace sandbox::testing
