// Two servers on one database, as a QA team's servers behind one address: each has its own connection (its
// own store), so everything one of them promises must hold when the other answers next. On SQLite both open
// the same file; on PostgreSQL the same schema.
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace sandbox::testing {
namespace {

// Both servers get the same options, hence the same data folder or PostgreSQL schema, but each
// opens its own connection to it.
class SharedDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.dataDir = data.path();
        options.quiet = true;
        database.applyTo(options);
        for (auto& server : servers) {
            server = std::make_unique<Server>(options);
            ASSERT_TRUE(server->start());
        }
    }

    // A new Client per call, so each request may arrive over its own connection.
    Client client(int which) { return Client(servers[which]->baseUrl()); }

    Json guestOn(int which) {
        Json answer = client(which).call("/users/create", {{"type", "reg"}});
        EXPECT_EQ(answer.value("code", 0), 200) << answer.dump();
        return answer["result"];
    }

    // Runs each call on a thread of its own, all released at once, and gives their answers in order.
    static std::vector<Json> atOnce(const std::vector<std::function<Json()>>& calls) {
        // The latch counts every call, so no thread runs its call until all threads exist and have
        // arrived; answers[i] keeps call order whatever order they finish in.
        std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
        std::vector<Json> answers(calls.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < calls.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                answers[i] = calls[i]();
            });
        }
        // Joining before returning keeps the captured latch, calls and answers alive for as long
        // as any thread uses them.
        for (auto& thread : threads) thread.join();
        return answers;
    }

    // Members are destroyed in reverse order: the servers stop first, then the schema is dropped
    // and the folder removed.
    ScratchDir data;
    TestDatabase database;
    std::unique_ptr<Server> servers[2];
};

TEST_F(SharedDatabaseTest, ATransactionVerifiedOnBothServersAtOnceIsCreditedOnce) {
    const Json user = guestOn(0);
    constexpr int kOrders = 6;
    constexpr int kCallsPerOrder = 6;
    // Each order is created on alternating servers and then verified six times at once, three
    // calls per server.
    for (int n = 0; n < kOrders; ++n) {
        const Json order = client(n % 2).call(
            "/orders/create", {{"uid", text(user["uid"])}, {"productid", kDemoProduct}, {"money", "4.99"}},
            text(user["token"]));
        ASSERT_EQ(order.value("code", 0), 200) << order.dump();
        // Transaction ids differ per order (700000000 to 700000005), so each order is a separate
        // credit.
        const std::string transaction = "70000000" + std::to_string(n);
        const FieldList fields = {
            {"uid", text(user["uid"])},
            {"productid", kDemoProduct},
            {"out_trade_no", text(order["result"]["out_trade_no"])},
            {"transactionId", transaction},
            {"receipt_data", signedReceipt({{transaction, kDemoProduct, text(order["result"]["uuid"])}})}};
        std::vector<std::function<Json()>> calls;
        for (int i = 0; i < kCallsPerOrder; ++i) {
            calls.emplace_back([&, i] {
                return client(i % 2).call("/orders/iosPay", fields, text(user["token"]), "PATCH");
            });
        }
        int firstCredits = 0;
        for (const Json& answer : atOnce(calls)) {
            ASSERT_EQ(answer.value("code", 0), 200) << answer.dump();
            EXPECT_EQ(answer["result"]["money"], 499);
            // A "repeated" of 0 marks the answer that booked the credit; all six answers report
            // 499 for the 4.99 order.
            firstCredits += answer["result"]["repeated"] == 0 ? 1 : 0;
        }
        EXPECT_EQ(firstCredits, 1) << "order " << n << ": one answer books it, the others are repeats";
    }
    // Either server reads the shared store: six credits totalling 6 × 499 = 2994.
    for (auto& server : servers) {
        EXPECT_EQ(server->creditCount(), kOrders);
        EXPECT_EQ(server->creditedMoney(), kOrders * 499);
    }
}

TEST_F(SharedDatabaseTest, AnIdentityBoundFromBothServersAtOnceHasOneOwner) {
    for (int n = 0; n < 6; ++n) {
        // Two guests, one on each server, race to bind the same Apple identity.
        const Json users[2] = {guestOn(0), guestOn(1)};
        const std::string apple = "raced-apple-" + std::to_string(n);
        std::vector<std::function<Json()>> calls;
        for (int which = 0; which < 2; ++which) {
            calls.emplace_back([&, which] {
                const Json& user = users[which];
                return client(which).call("/users/vendor",
                                          {{"uid", text(user["uid"])},
                                           {"type", "apple"},
                                           {"extension", signInExtension("apple", apple)}},
                                          text(user["token"]), "PATCH");
            });
        }
        const std::vector<Json> answers = atOnce(calls);
        // Exactly one bind succeeds; the loser must get 431.
        const int winners = (answers[0]["code"] == 200) + (answers[1]["code"] == 200);
        ASSERT_EQ(winners, 1) << answers[0].dump() << " / " << answers[1].dump();
        const Json& winner = answers[0]["code"] == 200 ? users[0] : users[1];
        EXPECT_EQ((answers[0]["code"] == 200 ? answers[1] : answers[0])["code"], 431);
        // Signing in with that identity on either server gives the winner's uid.
        for (int which = 0; which < 2; ++which) {
            Json login = client(which).call(
                "/users/login", {{"type", "apple"}, {"extension", signInExtension("apple", apple)}});
            EXPECT_EQ(login["result"]["uid"], winner["uid"]) << apple << " on server " << which;
        }
    }
}

TEST_F(SharedDatabaseTest, SessionsCodeLimitsAndLockoutsHoldAcrossServers) {
    Client first = client(0);
    Client second = client(1);
    const Json user = guestOn(0);
    auto relogin = [&](Client& on) {
        return on.call("/users/login", {{"type", "login"}, {"uid", text(user["uid"])}}, text(user["token"]));
    };
    // A token issued by server 0 is accepted by server 1.
    EXPECT_EQ(relogin(second)["code"], 200) << "a session issued by one server is good on the other";
    servers[1]->revokeSessions(text(user["uid"]));
    // Revoked through server 1, the session is refused with 203 by server 0.
    EXPECT_EQ(relogin(first)["code"], 203) << "and revoked on one, it is revoked on both";

    const FieldList send = {{"type", "2"}, {"username", "shared@example.com"}, {"drive", "email"}};
    ASSERT_EQ(first.call("/users/sendVerifyCode", send)["code"], 200);
    // The resend limit is kept in the shared store, so asking the other server is still too soon.
    EXPECT_EQ(second.call("/users/sendVerifyCode", send)["code"], 429)
        << "too soon, whichever server is asked";
    const std::string code = *servers[0]->latestCode("shared@example.com");
    auto login = [&](Client& on, const std::string& attempt) {
        return on.call("/users/login",
                       {{"type", "email"}, {"username", "shared@example.com"}, {"verify", attempt}});
    };
    // A wrong code that cannot equal the real one.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    // Odd attempts go to server 0, even to server 1; all five are wrong and answered 412.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(login(attempt % 2 ? first : second, wrong)["code"], 412) << "attempt " << attempt;
    }
    // After five wrong attempts across both servers the code is used up: the right one is refused
    // and latestCode finds nothing.
    EXPECT_EQ(login(second, code)["code"], 412) << "five wrong attempts over both servers use the code up";
    EXPECT_FALSE(servers[0]->latestCode("shared@example.com"));
}

}  // namespace
}  // namespace sandbox::testing
