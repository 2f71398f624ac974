// The server killed (SIGKILL) at random moments under mixed load and restarted on the same data: every
// account, binding and credit that was answered 200 is there, nothing is credited twice, and the database is
// sound. The test command runs a few short rounds; bench/sandbox_kill_restart.sh runs many longer ones
// through the same test (SANDBOX_KILL_ROUNDS, SANDBOX_ROUND_MS).
#include "sandbox_client.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace sandbox::testing {
namespace {

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The command-line server on a free port; `address` is empty when it did not start.
struct ServerProcess {
    pid_t pid = -1;
    std::string address;

    explicit ServerProcess(const std::string& dataDir) {
        // Web payment on: the load pays its orders on the page, the way that touches the fewest parts.
        const std::string config = dataDir + "/web-payment.json";
        if (FILE* file = std::fopen(config.c_str(), "w")) {
            std::fputs(R"({"orders": {"web_payment": true}})", file);
            std::fclose(file);
        }
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(SANDBOX_SERVER_EXE, SANDBOX_SERVER_EXE, "--port", "0", "--data", dataDir.c_str(),
                  "--config", config.c_str(), "--quiet", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0) address = line.substr(prefix.size());
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~ServerProcess() { kill(); }
};

// What the server answered 200 to, as a client saw it.
struct Acknowledged {
    std::mutex mutex;
    std::map<std::string, std::string> guests;    // uid -> token
    std::map<std::string, std::string> bindings;  // apple id -> uid
    std::map<std::string, std::string> credits;   // out_trade_no -> uid
    int unexpected = 0;
};

// One client's mixed load: a guest, an Apple sign-in bound to it, an order paid on the web page; repeated
// until the server goes away.
void mixedLoad(const std::string& address, const std::string& tag, Acknowledged& seen) {
    Client client(address);
    client.http().set_read_timeout(10, 0);
    for (int i = 0;; ++i) {
        Json guest = client.call("/users/create", {{"type", "reg"}});
        if (guest.is_null()) return;
        auto answered = [&](const Json& answer) {
            if (answer.is_null()) return false;  // no answer: the kill came first
            if (answer.value("code", 0) == 200) return true;
            std::lock_guard lock(seen.mutex);
            ++seen.unexpected;
            return false;
        };
        if (!answered(guest)) return;
        const std::string uid = text(guest["result"]["uid"]);
        const std::string token = text(guest["result"]["token"]);
        {
            std::lock_guard lock(seen.mutex);
            seen.guests[uid] = token;
        }
        const std::string apple = "apple-" + tag + "-" + std::to_string(i);
        Json bound =
            client.call("/users/vendor",
                        {{"uid", uid}, {"type", "apple"}, {"extension", signInExtension("apple", apple)}},
                        token, "PATCH");
        if (!answered(bound)) return;
        {
            std::lock_guard lock(seen.mutex);
            seen.bindings[apple] = uid;
        }
        Json order = client.call("/orders/create",
                                 {{"uid", uid}, {"productid", kDemoProduct}, {"money", "4.99"}}, token);
        if (!answered(order)) return;
        const std::string outTradeNo = text(order["result"]["out_trade_no"]);
        // Confirmed as the order's owner, with the session in the header.
        auto paid = client.http().Post("/pay/confirm", httplib::Headers{{"token", token}},
                                       "out_trade_no=" + outTradeNo, "application/x-www-form-urlencoded");
        if (!paid) return;
        if (paid->status != 200 || paid->body.find("Payment complete") == std::string::npos) {
            std::lock_guard lock(seen.mutex);
            ++seen.unexpected;
            return;
        }
        std::lock_guard lock(seen.mutex);
        seen.credits[outTradeNo] = uid;
    }
}

std::string singleText(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(stmt, 0);
        out = value ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(stmt);
    return out;
}

TEST(KillRestartTest, EverythingAnswered200SurvivesSigkill) {
    ScratchDir data;
    Acknowledged seen;
    std::mt19937 random(std::random_device{}());
    const int rounds = fromEnvironment("SANDBOX_KILL_ROUNDS", 3);
    const int roundMs = fromEnvironment("SANDBOX_ROUND_MS", 1500);
    for (int round = 0; round < rounds; ++round) {
        ServerProcess server(data.path());
        ASSERT_FALSE(server.address.empty()) << "round " << round;
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back(mixedLoad, server.address, std::to_string(round) + "-" + std::to_string(c),
                                 std::ref(seen));
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(roundMs / 4, roundMs)(random)));
        server.kill();
        for (auto& client : clients) client.join();
    }
    EXPECT_EQ(seen.unexpected, 0);
    ASSERT_FALSE(seen.credits.empty()) << "the load did reach payments";

    ServerProcess server(data.path());
    ASSERT_FALSE(server.address.empty());
    Client client(server.address);
    for (const auto& [uid, token] : seen.guests) {
        Json relogin = client.call("/users/login", {{"type", "login"}, {"uid", uid}}, token);
        EXPECT_EQ(relogin.value("code", 0), 200) << "guest " << uid << ": " << relogin.dump();
    }
    for (const auto& [apple, uid] : seen.bindings) {
        Json login =
            client.call("/users/login", {{"type", "apple"}, {"extension", signInExtension("apple", apple)}});
        EXPECT_EQ(text(login["result"]["uid"]), uid) << apple;
    }
    server.kill();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data.path() + "/sandbox.sqlite3").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(singleText(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(singleText(db,
                         "SELECT COUNT(*) FROM (SELECT out_trade_no FROM credits GROUP BY out_trade_no "
                         "HAVING COUNT(*) > 1)"),
              "0")
        << "an order credited twice";
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT uid FROM credits WHERE out_trade_no = ?", -1, &stmt, nullptr),
              SQLITE_OK);
    for (const auto& [outTradeNo, uid] : seen.credits) {
        sqlite3_bind_text(stmt, 1, outTradeNo.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << "credit of " << outTradeNo << " lost";
        EXPECT_EQ(std::to_string(sqlite3_column_int64(stmt, 0)), uid);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::printf("kill/restart: %d rounds, %zu guests, %zu bindings, %zu credits acknowledged and found\n",
                rounds, seen.guests.size(), seen.bindings.size(), seen.credits.size());
}

}  // namespace
}  // namespace sandbox::testing
