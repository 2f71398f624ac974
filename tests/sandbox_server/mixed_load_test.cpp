// Many clients at once, each on its own kept-alive connection, running whole player sessions against one
// server: guest creation, silent logins, bind codes and binds, orders and receipt verifications. Every answer
// must be the one the same request gets alone; no request may go unanswered or be answered with an error. The
// load is bounded: a fixed number of clients and rounds, a few seconds in all.
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace sandbox::testing {
namespace {

constexpr int kClients = 12;
constexpr int kRoundsPerClient = 4;

// What one client saw: per step, the answer codes (0 for no answer or no JSON).
using Tally = std::map<std::string, std::map<int, int>>;

class MixedLoadTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.quiet = true;
        // Every client comes from 127.0.0.1; the per-address limits guard a real server, not this test.
        options.maxConnectionsPerClient = kClients + 4;
        startServer(options);
        ASSERT_TRUE(server->patchConfigJson(
            R"({"verify_codes": {"min_interval_seconds": 0, "max_per_hour": 100000,
                "max_failures_per_client_per_hour": 100000}})"));
    }

    // One player's session; each step's code goes into the tally.
    void session(Client& http, int client, int round, Tally& tally) {
        auto note = [&](const char* step, const Json& answer) {
            ++tally[step][answer.is_object() ? answer.value("code", 0) : 0];
            return answer;
        };
        const Json created = note("create", http.call("/users/create", {{"type", "reg"}}));
        if (!created.is_object() || !created["result"].is_object()) return;
        const Json user = created["result"];
        const std::string uid = text(user["uid"]);
        const std::string token = text(user["token"]);

        note("relogin",
             http.call("/users/login",
                       {{"type", "login"}, {"username", text(user["username"])}, {"uid", uid}}, token));
        note(
            "relogin-bad-token",
            http.call("/users/login", {{"type", "login"}, {"username", text(user["username"])}, {"uid", uid}},
                      "not-a-token"));

        const std::string email =
            "load" + std::to_string(client) + "-" + std::to_string(round) + "@example.com";
        note("bind-code",
             http.call("/users/sendVerifyCode", {{"type", "0"}, {"username", email}, {"drive", "email"}}));
        note("bind", http.call("/users/vendor",
                               {{"uid", uid},
                                {"type", "email"},
                                {"extension", extension({{"email", email}, {"userID", email}})},
                                {"verify", server->latestCode(email).value_or("000000")}},
                               token, "PATCH"));

        const Json order = note(
            "order",
            http.call("/orders/create",
                      {{"pf", "3"}, {"uid", uid}, {"productid", "gem.pack.1"}, {"money", "4.99"}}, token));
        if (!order.is_object() || !order["result"].is_object()) return;
        const std::string transaction = std::to_string(3000000000LL + client * 100 + round);
        const FieldList verification = {{"pf", "3"},
                                        {"uid", uid},
                                        {"productid", "gem.pack.1"},
                                        {"out_trade_no", text(order["result"]["out_trade_no"])},
                                        {"receipt_data", signedReceipt({{transaction}})},
                                        {"transactionId", transaction},
                                        {"environment", "sandbox"}};
        note("verify", http.call("/orders/iosPay", verification, token, "PATCH"));
        note("verify-repeat", http.call("/orders/iosPay", verification, token, "PATCH"));
    }
};

TEST_F(MixedLoadTest, ConcurrentSessionsGetOnlyTheirExpectedAnswers) {
    std::vector<Tally> tallies(kClients);
    std::vector<std::thread> threads;
    for (int client = 0; client < kClients; ++client) {
        threads.emplace_back([this, client, &tallies] {
            Client http(server->baseUrl());
            for (int round = 0; round < kRoundsPerClient; ++round)
                session(http, client, round, tallies[client]);
        });
    }
    for (auto& thread : threads) thread.join();

    Tally total;
    for (const auto& tally : tallies) {
        for (const auto& [step, codes] : tally) {
            for (const auto& [code, count] : codes) total[step][code] += count;
        }
    }
    constexpr int kSessions = kClients * kRoundsPerClient;
    const std::map<std::string, int> expected = {
        {"create", 200}, {"relogin", 200}, {"relogin-bad-token", 203}, {"bind-code", 200}, {"bind", 200},
        {"order", 200},  {"verify", 200},  {"verify-repeat", 200},
    };
    for (const auto& [step, code] : expected) {
        EXPECT_EQ(total[step], (std::map<int, int>{{code, kSessions}})) << step;
    }
    EXPECT_EQ(server->creditCount(), kSessions) << "each transaction credited once, repeats included";
}

}  // namespace
}  // namespace sandbox::testing
