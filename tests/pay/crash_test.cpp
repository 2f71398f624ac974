// Exactly once under crashes. The app is a real child process (this test program run again, as the test
// "PayChild.Run") on one app sandbox, talking to the sandbox server of the parent over loopback. The child
// buys and ends itself with _exit at a checkpoint; a second child starts on the same sandbox and recovers.
// Then the server has credited the payment exactly once, the game heard of the credit, no record is left and
// the store holds no unfinished transaction.
#include "pay_fixture.h"

#include "Corvane/SDKManager.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "sdk/api/credit_signal.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/purchase_coordinator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kKilledExit = 86;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ---- the child: one launch of the app ----

// Appends what the game heard to a file of the sandbox, so the parent can read it after the process is gone.
void appendHeard(const std::string& home, const Value& notification) {
    const std::string line = notification.dump() + "\n";
    int fd = ::open((home + "/heard.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The game: writes each credit signal it hears beside the notifications.
class SignalRecorder : public PlatformDelegate {
  public:
    explicit SignalRecorder(std::string home) : home_(std::move(home)) {}
    void purchaseCredited(const Credit& credit) override {
        appendHeard(home_, Value{{"signal", credit.transactionId}});
    }

  private:
    std::string home_;
};

// Ends the process at the checkpoint: a line of the SDK's log, or an entry of the store's journal.
class KillAtLine : public platform::LogSink {
  public:
    explicit KillAtLine(std::string needle) : needle_(std::move(needle)) {}
    void write(std::string_view line) override {
        if (!needle_.empty() && line.find(needle_) != std::string_view::npos) ::_exit(kKilledExit);
    }

  private:
    std::string needle_;
};

TEST(PayChild, Run) {
    const std::string home = env("CORVANE_PAY_CHILD_HOME");
    if (home.empty()) GTEST_SKIP() << "started by the crash tests only";
    const std::string path = env("CORVANE_PAY_CHILD_PATH");
    const std::string mode = env("CORVANE_PAY_CHILD_MODE");
    const std::string kill = env("CORVANE_PAY_CHILD_KILL");

    platform::Bundle::setMainBundlePath(env("CORVANE_PAY_CHILD_BUNDLE"));
    platform::AppSandbox::setHome(home);
    platform::UserDefaults::standard().synchronize();
    platform::RunLoop::main().useVirtualTime(true);
    SDKContext::shared().GameID = "1001";
    SDKContext::shared().loginUrl = env("CORVANE_PAY_CHILD_SERVER");

    if (kill.rfind("log:", 0) == 0) platform::setLogSink(std::make_shared<KillAtLine>(kill.substr(4)));
    if (kill.rfind("store:", 0) == 0) {
        const std::string wanted = kill.substr(6);  // "deliver:purchased" or "finish"
        platform::storekit::StoreJournal::setListener([wanted](const Value& entry) {
            std::string name = platform::textForm(platform::field(entry, "event"));
            if (name == "deliver") name += ":" + platform::textForm(platform::field(entry, "detail"));
            if (name == wanted) ::_exit(kKilledExit);
        });
    }
    platform::NotificationCenter::defaultCenter().addObserver(
        "IAPResult", [home](const platform::Notification& n) { appendHeard(home, n.userInfo); });
    // The game's delegate from the start; a credit the last launch announced but could not signal any more
    // is handed over as initSDK's answer does at every start.
    auto game = std::make_shared<SignalRecorder>(home);
    SDKManager::shared().delegate = game;
    api::signalPendingCredits();

    auto& loop = platform::RunLoop::main();
    const bool coordinatorPath = path == "coordinator";
    if (coordinatorPath) {
        PurchaseCoordinator::shared();  // as at SDK start: the helper observes, kept records go out
        PurchaseCoordinator::shared().resendKeptRecords();
    } else {
        IAPManager::shared().startObserving();
    }
    if (mode == "buy") {
        if (coordinatorPath) {
            PurchaseCoordinator::shared().startPurchase(orderFor("gem.100"));
        } else {
            std::string number;
            bool created = false;
            ServerAPI::createOrder({{"productid", "gem.100"}, {"money", "0.99"}}, [&](const Value& result) {
                number = platform::textForm(platform::field(result, "out_trade_no"));
                created = true;
            });
            ASSERT_TRUE(loop.runUntil([&] { return created; }));
            IAPManager::shared().purchaseWithOrder(orderFor("gem.100"), number);
        }
    }
    // Runs the launch out: until nothing is left to send, or the time a player would wait.
    auto settled = [&] {
        return platform::net::URLSession::shared().tasksInFlight() == 0 &&
               platform::storekit::PaymentQueue::defaultQueue().transactions().empty() &&
               pay::listRecords(pay::coordinatorRecordFolder())
                   .value_or(std::vector<std::string>{"unlistable"})
                   .empty() &&
               pay::listRecords(pay::managerRecordFolder())
                   .value_or(std::vector<std::string>{"unlistable"})
                   .empty();
    };
    loop.runFor(platform::seconds(1));
    loop.runUntil(settled, platform::seconds(20));
    loop.runFor(platform::seconds(3));
}

// ---- the parent ----

class PayCrashTest : public PayTest {
  protected:
    void SetUp() override {
        PayTest::SetUp();
        // The children open the keychain and the defaults themselves.
        platform::keychain::closeDatabase();
        template_ = home() + "-template";
        fs::copy(home(), template_, fs::copy_options::recursive);
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(template_, ec);
        for (const auto& dir : runHomes_) fs::remove_all(dir, ec);
        PayTest::TearDown();
    }

    // A fresh installation with the logged-in guest, for one purchase.
    std::string freshHome() {
        const std::string dir = home() + "-run" + std::to_string(runHomes_.size());
        fs::copy(template_, dir, fs::copy_options::recursive);
        runHomes_.push_back(dir);
        return dir;
    }

    // Runs one launch of the app; answers its exit status.
    int launch(const std::string& dir, const std::string& path, const std::string& mode,
               const std::string& kill) {
        std::vector<std::string> vars = {"CORVANE_PAY_CHILD_HOME=" + dir,
                                         "CORVANE_PAY_CHILD_PATH=" + path,
                                         "CORVANE_PAY_CHILD_MODE=" + mode,
                                         "CORVANE_PAY_CHILD_KILL=" + kill,
                                         "CORVANE_PAY_CHILD_BUNDLE=" + bundlePath(),
                                         "CORVANE_PAY_CHILD_SERVER=" + server->baseUrl()};
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("CORVANE_PAY_CHILD_", 0) != 0) vars.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=PayChild.Run";
        std::string brief = "--gtest_brief=1";
        char* argv[] = {self.data(), filter.data(), brief.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        // The server answers on its own threads meanwhile; a child that hangs is ended after a minute.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }

    static std::vector<Value> heardIn(const std::string& dir) {
        std::vector<Value> lines;
        auto text = platform::AppSandbox::readFile(dir + "/heard.jsonl").value_or("");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (auto v = platform::parseJSON(std::string_view(text).substr(start, end - start)))
                lines.push_back(*v);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    // One purchase whose first launch ends at `kill` (asserted: a checkpoint the launch never reached would
    // test nothing), then launches that recover; checks every promise.
    void crashAndRecover(const std::string& path, const std::string& kill, long long creditsBefore) {
        SCOPED_TRACE(path + " killed at " + (kill.empty() ? "nothing" : kill));
        const std::string dir = freshHome();
        const int first = launch(dir, path, "buy", kill);
        if (kill.empty()) {
            ASSERT_EQ(first, 0) << "the first launch ended with " << first;
        } else {
            ASSERT_EQ(first, kKilledExit)
                << "the first launch never reached " << kill << " (it ended with " << first << ")";
        }
        // A player starts the game again; a server that still refuses gets another launch later.
        for (int relaunch = 0; relaunch < 3; ++relaunch) {
            ASSERT_EQ(launch(dir, path, "recover", ""), 0);
            platform::AppSandbox::setHome(dir);
            if (filesIn(pay::coordinatorRecordFolder()).empty() &&
                filesIn(pay::managerRecordFolder()).empty() &&
                storekit::StoreScript::persistedTransactions().empty()) {
                break;
            }
        }

        EXPECT_EQ(server->creditCount(uid), creditsBefore + 1) << "credited exactly once";
        int announced = 0;
        for (const auto& n : heardIn(dir)) {
            const bool credit = platform::textForm(platform::path(n, {"Result", "Code"})) == "6";
            announced += credit && !n.contains("state") ? 1 : 0;
        }
        EXPECT_EQ(announced, 1) << "the game hears of the credit once, across launches";
        int signals = 0;
        for (const auto& n : heardIn(dir)) signals += n.contains("signal") ? 1 : 0;
        EXPECT_EQ(signals, 1) << "the game is told to grant once, across launches";
        platform::AppSandbox::setHome(dir);
        EXPECT_TRUE(filesIn(pay::coordinatorRecordFolder()).empty());
        EXPECT_TRUE(filesIn(pay::managerRecordFolder()).empty());
        EXPECT_TRUE(storekit::StoreScript::persistedTransactions().empty())
            << "an unfinished transaction is left";
    }

    void setFault(const std::string& kind, int count) {
        if (kind.empty()) return;
        Value f = {{"kind", kind}, {"count", count}, {"code", 500}, {"status", 500}, {"delay_ms", 50}};
        ASSERT_TRUE(server->patchConfigJson(Value{{"faults", {{"/orders/iosPay", f}}}}.dump()));
    }

    std::string template_;
    std::vector<std::string> runHomes_;
};

// The checkpoints of each path, in the order a purchase passes them, with what the verification must meet for
// the first launch to get there. A fault that loses the answer after the server credited ("truncate") is the
// only way to "got no answer"; the credit and what follows it need an answer that credits.
enum class Needs { Anything, LostAnswer, AnAnswer, ACredit };

struct Checkpoint {
    const char* kill;
    Needs needs;
};

const std::vector<Checkpoint> kCoordinatorCheckpoints = {
    {"store:deliver:purchased", Needs::Anything},
    {"log:Purchase record saved", Needs::Anything},
    {"log:Purchase verification sent", Needs::Anything},
    {"log:Purchase verification got no answer", Needs::LostAnswer},
    {"log:Purchase verification answered", Needs::AnAnswer},
    {"log:Credit announced", Needs::ACredit},  // the game heard it; the transaction is not finished yet
    {"store:finish", Needs::ACredit},
};

// The manager finishes the transaction once its file is written, before it sends anything.
const std::vector<Checkpoint> kManagerCheckpoints = {
    {"store:deliver:purchased", Needs::Anything},
    {"log:Pending receipt saved", Needs::Anything},
    {"store:finish", Needs::Anything},
    {"log:Pending receipt verification sent", Needs::Anything},
    {"log:Pending receipt verification got no answer", Needs::LostAnswer},
    {"log:Pending receipt verification answered", Needs::AnAnswer},
    {"log:Credit announced", Needs::ACredit},
};

const std::vector<Checkpoint>& checkpointsOf(const std::string& path) {
    return path == "coordinator" ? kCoordinatorCheckpoints : kManagerCheckpoints;
}

// Whether the first verification, under a server fault, surely meets what a checkpoint needs. ("close_after"
// may or may not reach the app: the transport sends the request again when a kept-alive connection drops.)
bool meets(const std::string& fault, Needs needs) {
    const bool answered = fault.empty() || fault == "delay" || fault == "code";
    const bool lost = fault == "truncate" || fault == "html" || fault == "close";
    switch (needs) {
        case Needs::Anything:
            return true;
        case Needs::LostAnswer:
            return lost;
        case Needs::AnAnswer:
            return answered;
        case Needs::ACredit:
            return fault.empty() || fault == "delay";
    }
    return false;
}

class EveryCheckpoint : public PayCrashTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryCheckpoint, IsReachedAndRecoveredFrom) {
    const std::string path = GetParam();
    long long credits = 0;
    for (const auto& checkpoint : checkpointsOf(path)) {
        setFault(checkpoint.needs == Needs::LostAnswer ? "truncate" : "", 1);
        crashAndRecover(path, checkpoint.kill, credits);
        server->clearFaults();
        credits = server->creditCount(uid);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(PayCrashTest, EveryCheckpoint, ::testing::Values("coordinator", "manager"),
                         [](const auto& info) { return std::string(info.param); });

// Random paths, server faults and kill points from a seed; CORVANE_PAY_CRASH_RUNS and CORVANE_PAY_CRASH_SEED
// change the defaults (a longer run for the figures in the notes). A run's kill point is one its fault lets
// the first launch reach, or none.
TEST_F(PayCrashTest, SeededRandomKillPoints) {
    const int runs = env("CORVANE_PAY_CRASH_RUNS").empty() ? 20 : std::stoi(env("CORVANE_PAY_CRASH_RUNS"));
    const unsigned seed =
        env("CORVANE_PAY_CRASH_SEED").empty() ? 20261213u : std::stoul(env("CORVANE_PAY_CRASH_SEED"));
    std::mt19937 random(seed);
    const std::vector<std::string> faults = {"",      "",        "code", "html", "close", "close_after",
                                             "delay", "truncate"};
    long long credits = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string path = random() % 2 ? "coordinator" : "manager";
        const std::string fault = faults[random() % faults.size()];
        const int count = 1 + static_cast<int>(random() % 2);
        std::vector<std::string> reachable;
        for (const auto& checkpoint : checkpointsOf(path)) {
            if (meets(fault, checkpoint.needs)) reachable.emplace_back(checkpoint.kill);
        }
        const std::string kill = random() % 5 == 0 ? "" : reachable[random() % reachable.size()];
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(run) + " fault " + fault);
        setFault(fault, count);
        crashAndRecover(path, kill, credits);
        server->clearFaults();
        credits = server->creditCount(uid);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace corvane::testing
