// What the delivery tests share: the example game server's receiver behind an in-process HTTP server with the
// faults a test puts in front of it (down, slow, 500, a notice held while the sandbox is killed), the sandbox
// and the example game server as processes, and a player who buys.
#pragma once

#include "delivery_receiver.h"
#include "sandbox_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sandbox::testing {

inline constexpr const char* kSecret = "delivery-secret-for-the-tests-0123";
inline constexpr const char* kNoticePath = "/corvane/delivery";

// Waits until `done` holds. The cap only turns a fault into a failure instead of a hang; nothing is asserted
// about how long it took.
template <class Done>
bool eventually(Done done, std::chrono::seconds cap = std::chrono::seconds(90)) {
    const auto until = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The example game server's receiver on loopback, in this process, so that a test can put faults in front of
// it. Grants are kept in a SQLite file of the test's folder, as the example keeps them.
class GameServer {
  public:
    explicit GameServer(const std::string& dataDir, const std::string& secret = kSecret) {
        std::string error;
        receiver_ = game_server::DeliveryReceiver::open({dataDir + "/grants.sqlite3", secret, 300}, &error);
        EXPECT_NE(receiver_, nullptr) << error;
    }
    ~GameServer() {
        release();
        stop();
    }

    // Serves https with this certificate and key from now on.
    void useTls(const std::string& certificatePath, const std::string& keyPath) {
        certificatePath_ = certificatePath;
        keyPath_ = keyPath;
    }

    // Listens on `port` (0: a free one; after stop(), the same one again).
    bool start(int port = 0) {
        if (certificatePath_.empty()) {
            http_ = std::make_unique<httplib::Server>();
        } else {
            http_ = std::make_unique<httplib::SSLServer>(certificatePath_.c_str(), keyPath_.c_str());
        }
        http_->Post(R"(/.*)",
                    [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        port_ = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                          : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
        if (port_ <= 0) return false;
        thread_ = std::thread([this] { http_->listen_after_bind(); });
        return eventually([this] { return http_->is_running(); });
    }
    void stop() {
        if (!http_) return;
        http_->stop();
        if (thread_.joinable()) thread_.join();
        http_.reset();
    }
    int port() const { return port_; }
    std::string url(const std::string& path = kNoticePath) const {
        return (certificatePath_.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
               std::to_string(port_) + path;
    }

    // The next `count` notices are answered 500 without being granted.
    void fail500Next(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }
    // The next `count` notices are granted, and answered only after `delay` (past the sandbox's timeout).
    void slowNext(int count, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        slow_ = count;
        delay_ = delay;
    }
    // Every notice waits, before it is granted, until release().
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
            released_ = true;
        }
        cv_.notify_all();
    }

    // Notices that came in, held ones included.
    int arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    // Notices that were answered (for one delivery id, or all), and how many of them 2xx.
    int received(const std::string& deliveryId = {}) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& notice : notices_) count += deliveryId.empty() || notice.deliveryId == deliveryId;
        return count;
    }
    int answered2xx(const std::string& deliveryId) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& notice : notices_)
            count += notice.deliveryId == deliveryId && notice.status / 100 == 2;
        return count;
    }
    struct Notice {
        std::string path;
        std::string deliveryId;
        nlohmann::json body;
        int status = 0;
    };
    std::vector<Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    std::vector<game_server::Grant> grants() { return receiver_->grants(); }
    // Grants per order number.
    std::map<std::string, int> grantsPerOrder() {
        std::map<std::string, int> per;
        for (const auto& grant : grants()) ++per[grant.outTradeNo];
        return per;
    }

  private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        Notice notice;
        notice.path = req.path;
        notice.body = nlohmann::json::parse(req.body, nullptr, false);
        notice.deliveryId = req.get_header_value("X-Corvane-Delivery");
        std::unique_lock lock(mutex_);
        ++arrived_;
        cv_.wait(lock, [this] { return !holding_; });
        if (failures_ > 0) {
            --failures_;
            notice.status = 500;
            notices_.push_back(notice);
            res.status = 500;
            res.set_content("try again later", "text/plain");
            return;
        }
        const bool slow = slow_ > 0;
        if (slow) --slow_;
        lock.unlock();
        const game_server::Verdict verdict =
            receiver_->receive(req.get_header_value("X-Corvane-Timestamp"),
                               req.get_header_value("X-Corvane-Signature"), req.body, std::time(nullptr));
        lock.lock();
        notice.status = verdict.status;
        notices_.push_back(notice);
        if (slow) cv_.wait_for(lock, delay_, [this] { return released_; });
        res.status = verdict.status;
        res.set_content(verdict.message, "text/plain");
    }

    std::unique_ptr<game_server::DeliveryReceiver> receiver_;
    std::string certificatePath_;
    std::string keyPath_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int failures_ = 0;
    int slow_ = 0;
    std::chrono::milliseconds delay_{0};
    bool holding_ = false;
    bool released_ = false;
    int arrived_ = 0;
    std::vector<Notice> notices_;
};

// The delivery settings of a test: quick retries, a short timeout, many attempts.
inline nlohmann::json deliverySettings(const std::string& url, int timeoutMs = 500, int maxAttempts = 200) {
    return {{"url", url},           {"secret", kSecret},   {"max_attempts", maxAttempts},
            {"retry_first_ms", 10}, {"retry_max_ms", 200}, {"timeout_ms", timeoutMs}};
}

// A guest of the sandbox who orders and pays: by a receipt, or on the web payment page.
class Player {
  public:
    // `expectAnswers` false: a sandbox that goes away under the player (killed) is no failure; the calls
    // then answer nothing.
    explicit Player(const std::string& baseUrl, bool expectAnswers = true)
        : client_(baseUrl), expectAnswers_(expectAnswers) {
        user_ = resultOf(client_.call("/users/create", {{"type", "reg"}}));
    }
    std::string uid() const { return user_.is_object() ? text(user_["uid"]) : std::string(); }

    // The order's "result" ("out_trade_no", "uuid", ...).
    Json order(const FieldList& extra = {}) {
        FieldList fields = {{"pf", "3"},          {"uid", uid()},       {"productid", kDemoProduct},
                            {"money", "4.99"},    {"sid", "s7"},        {"roleid", "role-42"},
                            {"rolename", "Aria"}, {"attach", "chest=3"}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        return resultOf(client_.call("/orders/create", fields, text(user_["token"])));
    }
    // The receipt verification of a payment tagged with the order; its answer's "code".
    int pay(const Json& order, const std::string& transaction, const std::string& product = kDemoProduct) {
        FieldList fields = {{"pf", "3"},
                            {"uid", uid()},
                            {"productid", product},
                            {"out_trade_no", text(order["out_trade_no"])},
                            {"receipt_data", signedReceipt({{transaction, product, text(order["uuid"])}})},
                            {"transactionId", transaction},
                            {"environment", "sandbox"}};
        const Json answer = client_.call("/orders/iosPay", fields, text(user_["token"]), "PATCH");
        return answer.is_object() ? answer.value("code", 0) : 0;
    }
    // "Pay" on the web payment page, as the order's owner.
    bool payOnPage(const Json& order) {
        auto paid = client_.http().Post("/pay/confirm", httplib::Headers{{"token", text(user_["token"])}},
                                        "out_trade_no=" + text(order["out_trade_no"]),
                                        "application/x-www-form-urlencoded");
        return paid && paid->status == 200 && paid->body.find("Payment complete") != std::string::npos;
    }

  private:
    // The "result" of a 200 answer; null otherwise.
    Json resultOf(const Json& answer) {
        const bool ok = answer.is_object() && answer.value("code", 0) == 200;
        if (expectAnswers_) EXPECT_TRUE(ok) << answer.dump();
        return ok ? answer["result"] : Json();
    }

    Client client_;
    bool expectAnswers_;
    Json user_;
};

// A program of the tree run as a child process on a free port; `address` is what it printed after
// "listening on ", empty when it did not start.
class ChildProcess {
  public:
    explicit ChildProcess(std::vector<std::string> argv) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> args;
            for (auto& arg : argv) args.push_back(arg.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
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
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string address;

  private:
    pid_t pid_ = -1;
};

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The command-line sandbox on a free port, on `dataDir`, with `settings` as its configuration file.
inline std::unique_ptr<ChildProcess> startSandbox(const std::string& dataDir,
                                                  const nlohmann::json& settings) {
    const std::string config = dataDir + "/settings.json";
    writeFile(config, settings.dump());
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        SANDBOX_SERVER_EXE, "--port", "0", "--data", dataDir, "--config", config, "--quiet"});
}

}  // namespace sandbox::testing
