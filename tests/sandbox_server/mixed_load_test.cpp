// Many clients at once, each on its own kept-alive connection, running whole player sessions against one
// server: guest creation, silent logins, bind codes and binds, orders and receipt verifications. Every answer
// must be the one the same request gets alone; no request may go unanswered or be answered with an error. The
// load is bounded: a fixed number of clients and rounds, a few seconds in all. SANDBOX_LOAD_ROUNDS makes the
// same run longer (bench/sandbox_mixed_memory.sh); the process's memory is then sampled through the run and
// printed.
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

namespace sandbox::testing {
namespace {

constexpr int kClients = 12;

int roundsPerClient() {
    const char* value = std::getenv("SANDBOX_LOAD_ROUNDS");
    const int rounds = value ? std::atoi(value) : 0;
    return rounds > 0 ? rounds : 4;
}

// Resident memory of the process and the heap in use, in KiB.
struct MemorySample {
    long residentKiB = 0;
    long heapKiB = 0;
};

MemorySample sampleMemory() {
    MemorySample sample;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) sample.residentKiB = std::atol(line.c_str() + 6);
    }
    sample.heapKiB = static_cast<long>(mallinfo2().uordblks / 1024);
    return sample;
}

// Samples the memory every second while the load runs, and prints the samples of each tenth of the run.
class MemoryLog {
  public:
    MemoryLog() : thread_([this] { record(); }) {}
    ~MemoryLog() { stop(); }
    MemoryLog(const MemoryLog&) = delete;
    MemoryLog& operator=(const MemoryLog&) = delete;

    void stop() {
        if (!thread_.joinable()) return;
        done_ = true;
        thread_.join();
    }

    void print(int sessions) const {
        std::printf("memory over %d sessions, %zu samples a second apart (resident / heap in use, KiB):\n",
                    sessions, samples_.size());
        const std::size_t step = std::max<std::size_t>(1, samples_.size() / 10);
        for (std::size_t i = 0; i < samples_.size(); i += step) {
            std::printf("  %4zu s  %8ld  %8ld\n", i, samples_[i].residentKiB, samples_[i].heapKiB);
        }
        if (!samples_.empty()) {
            std::printf("  end     %8ld  %8ld\n", samples_.back().residentKiB, samples_.back().heapKiB);
        }
    }

  private:
    void record() {
        while (!done_) {
            samples_.push_back(sampleMemory());
            for (int i = 0; i < 10 && !done_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        samples_.push_back(sampleMemory());
    }

    std::atomic<bool> done_{false};
    std::vector<MemorySample> samples_;
    std::thread thread_;
};

// What one client saw: per step, the answer codes (0 for no answer or no JSON).
using Tally = std::map<std::string, std::map<int, int>>;

class MixedLoadTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.quiet = true;
        // Every client comes from 127.0.0.1; the per-address limits guard a real server, not this test.
        options.maxConnectionsPerClient = kClients + 4;
        // A long run keeps its data in a database file, as the command-line server does, so the memory
        // measured is the server's own and not the stored accounts of an in-memory database.
        const bool longRun = roundsPerClient() > 4;
        if (longRun) {
            std::string folder = (std::filesystem::temp_directory_path() / "sandbox-load-XXXXXX").string();
            ASSERT_NE(mkdtemp(folder.data()), nullptr);
            dataFolder = folder;
            options.dataDir = folder;
        }
        startServer(options);
        ASSERT_TRUE(server->patchConfigJson(
            R"({"verify_codes": {"min_interval_seconds": 0, "max_per_hour": 100000,
                "max_per_client_per_hour": 100000, "max_per_account_per_hour": 100000,
                "max_failures_per_client_per_hour": 100000}})"));
        // In a long run the readable codes expire within it, so the memory reaches what a steady load keeps.
        if (longRun) {
            ASSERT_TRUE(server->patchConfigJson(R"({"verify_codes": {"ttl_seconds": 30}})"));
        }
    }

    void TearDown() override {
        client.reset();
        server.reset();
        if (!dataFolder.empty()) std::filesystem::remove_all(dataFolder);
    }

    std::string dataFolder;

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
                      {{"pf", "3"}, {"uid", uid}, {"productid", kDemoProduct}, {"money", "4.99"}}, token));
        if (!order.is_object() || !order["result"].is_object()) return;
        const std::string transaction = std::to_string(3000000000LL + client * 1000000LL + round);
        const FieldList verification = {
            {"pf", "3"},
            {"uid", uid},
            {"productid", kDemoProduct},
            {"out_trade_no", text(order["result"]["out_trade_no"])},
            {"receipt_data", signedReceipt({{transaction, kDemoProduct, text(order["result"]["uuid"])}})},
            {"transactionId", transaction},
            {"environment", "sandbox"}};
        note("verify", http.call("/orders/iosPay", verification, token, "PATCH"));
        note("verify-repeat", http.call("/orders/iosPay", verification, token, "PATCH"));
    }
};

TEST_F(MixedLoadTest, ConcurrentSessionsGetOnlyTheirExpectedAnswers) {
    const int rounds = roundsPerClient();
    const bool longRun = rounds > 4;
    std::optional<MemoryLog> memory;
    if (longRun) memory.emplace();
    std::vector<Tally> tallies(kClients);
    std::vector<std::thread> threads;
    for (int client = 0; client < kClients; ++client) {
        threads.emplace_back([this, client, rounds, &tallies] {
            Client http(server->baseUrl());
            for (int round = 0; round < rounds; ++round) session(http, client, round, tallies[client]);
        });
    }
    for (auto& thread : threads) thread.join();
    if (memory) {
        memory->stop();
        memory->print(kClients * rounds);
    }

    Tally total;
    for (const auto& tally : tallies) {
        for (const auto& [step, codes] : tally) {
            for (const auto& [code, count] : codes) total[step][code] += count;
        }
    }
    const int sessions = kClients * rounds;
    const std::map<std::string, int> expected = {
        {"create", 200}, {"relogin", 200}, {"relogin-bad-token", 203}, {"bind-code", 200}, {"bind", 200},
        {"order", 200},  {"verify", 200},  {"verify-repeat", 200},
    };
    for (const auto& [step, code] : expected) {
        EXPECT_EQ(total[step], (std::map<int, int>{{code, sessions}})) << step;
    }
    EXPECT_EQ(server->creditCount(), sessions) << "each transaction credited once, repeats included";
}

}  // namespace
}  // namespace sandbox::testing
