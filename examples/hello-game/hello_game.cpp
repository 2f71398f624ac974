// Hello Game: a small game that Corvane hosts, written against <Corvane/Corvane.h> alone. It starts the SDK,
// logs the player in, buys a pouch of coins and logs out again.
//
//   HelloGame.app/HelloGame [--server URL] [--autoplay] [--window]
//
// --server is the publisher's activation address (default the local sandbox server, http://127.0.0.1:8600).
// With --autoplay a scripted player plays: it logs in as a guest, buys com.corvane.hello.coins100 and logs
// out, and the game prints one JSON object per line, each with a "kind": "ready", "login", "pay", "credit",
// "logout", "error". The app exits 0 once the player has logged out, 1 on the first error.
#include <Corvane/Corvane.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kProduct = "com.corvane.hello.coins100";
// How long the scripted player waits for the whole round before it gives up.
constexpr std::chrono::seconds kPatience{90};
constexpr std::chrono::milliseconds kTapAgainAfter{1000};

struct Options {
    std::string server = "http://127.0.0.1:8600";
    bool autoplay = false;
};

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--server" && i + 1 < arguments.size()) {
            options.server = arguments[++i];
        } else if (flag == "--autoplay") {
            options.autoplay = true;
        } else if (flag == "--window") {
            // The window host's flag: shown by the host, nothing for the game to do.
        } else {
            error = "unknown or incomplete flag " + flag +
                    " (usage: HelloGame [--server URL] [--autoplay] [--window])";
            return false;
        }
    }
    return true;
}

// One line of the game's transcript: a JSON object with its kind first.
void say(const std::string& kind, corvane::Dictionary fields = corvane::Dictionary::object()) {
    corvane::Dictionary line = corvane::Dictionary::object();
    line["kind"] = kind;
    for (auto& [key, value] : fields.items()) line[key] = value;
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

// A field of an answer as text, whatever JSON type the server gave it; empty when absent.
std::string textOf(const corvane::Dictionary& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return {};
    const corvane::Dictionary& value = object[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

class HelloGame : public corvane::HostedGame,
                  public corvane::PlatformDelegate,
                  public std::enable_shared_from_this<HelloGame> {
  public:
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments) override {
        std::string error;
        if (!parseOptions(arguments, options_, error)) {
            fail("options", error);
            return;
        }
        started_ = std::chrono::steady_clock::now();
        // The SDK holds its delegate weakly; the launcher keeps this game alive for the app's life.
        corvane::SDKManager::shared().delegate = shared_from_this();
        corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "hello2adjust7token");
        corvane::SDKEntry::shared().initSDK(
            "2001", "1001", options_.server,
            [self = shared_from_this()](const corvane::Dictionary&, bool ok, const corvane::Error& error) {
                self->initFinished(ok, error);
            });
    }

    // The scripted player: each frame it looks at the screen and taps what a player would, through the SDK's
    // screen automation (the same path as a touch).
    void update() override {
        if (!options_.autoplay || finished_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ > kPatience) {
            fail("timeout", "the round did not finish in time");
            return;
        }
        // The first-login panel: play as a guest. A tap while the panel still slides in may miss, as a
        // player's would: the player taps again a moment later while the entry is still there.
        if (!loggedIn_ && now - lastTap_ > kTapAgainAfter &&
            corvane::ScreenAutomation::isShown("menu.guest")) {
            lastTap_ = now;
            corvane::ScreenAutomation::tap("menu.guest");
        }
        // After a guest login the SDK offers to bind an e-mail address; this player declines.
        if (loggedIn_ && corvane::ScreenAutomation::isShown("panel.close")) {
            corvane::ScreenAutomation::tap("panel.close");
        }
    }

    void loginFinished(const corvane::Dictionary& user, bool success) override {
        if (!success) {
            fail("login", corvane::toString(corvane::errorOf(user)));
            return;
        }
        say("login", {{"uid", textOf(user, "uid")}});
        loggedIn_ = true;
        if (!options_.autoplay) return;
        corvane::PayOrder order;
        order.productid = kProduct;
        order.productname = "100 Coins";
        order.money = "0.99";
        order.sid = "1";
        order.roleid = "hello-hero";
        order.rolename = "Hello Hero";
        corvane::SDKManager::shared().pay(order);
    }

    // Every outcome of the purchase, for the player's eyes; a failure carries its error.
    void payFinished(const std::string& message, const corvane::Dictionary& result) override {
        const corvane::Error error = corvane::errorOf(result);
        if (error.code != corvane::ErrorCode::None) {
            fail("pay", corvane::toString(error));
            return;
        }
        say("pay", {{"message", message}, {"code", textOf(result, "Code")}});
    }

    // A credited purchase: the one signal to grant the items on, once per transaction (the publisher's notice
    // to the game's own server is the authority on what the player owns).
    void purchaseCredited(const corvane::Credit& credit) override {
        say("credit", {{"order", credit.orderNumber},
                       {"product", credit.productId},
                       {"transaction", credit.transactionId},
                       {"amount", credit.amount}});
        if (options_.autoplay) corvane::SDKManager::shared().logout();
    }

    void logoutFinished() override {
        loggedIn_ = false;
        say("logout");
        if (options_.autoplay) finish(0);
    }

  private:
    void initFinished(bool ok, const corvane::Error& error) {
        if (!ok) {
            // The SDK's own English description, with what it knows beyond the code (the server's message).
            fail("init", corvane::toString(error));
            return;
        }
        say("ready", {{"server", options_.server}});
        corvane::SDKManager::shared().showLogin();
    }

    void fail(const std::string& step, const std::string& message) {
        say("error", {{"step", step}, {"message", message}});
        finish(1);
    }

    void finish(int status) {
        if (finished_) return;
        finished_ = true;
        corvane::exitApplication(status);
    }

    Options options_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastTap_;
    bool loggedIn_ = false;
    bool finished_ = false;
};

}  // namespace

CORVANE_GAME(HelloGame)
