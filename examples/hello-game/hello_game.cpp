// Hello Game: a small game that Corvane hosts, written against <Corvane/Corvane.h> and, for its window, the
// window host's <CorvaneWindow/HostedWindow.h>. It starts the SDK, logs the player in, buys a pouch of coins
// and logs out again.
//
//   HelloGame.app/HelloGame [--server URL] [--autoplay] [--window]
//
// --server is the publisher's activation address (default the local sandbox server, http://127.0.0.1:8600).
// --window shows the game in a desktop window (its sky, the ground and a coin per purchase) with the SDK's
// panels over it; without it the game runs headless. With --autoplay a scripted player plays: it logs in as a
// guest, buys com.corvane.hello.coins100 and logs out, and the game prints one JSON object per line, each
// with a "kind": "window" (the window opened), "ready", "login", "pay", "credit", "logout", "error". In the
// window the player clicks through the window's own input, as a person does; headless it taps through the
// SDK's screen automation. The app exits 0 once the player has logged out, 1 on the first error.
#include <Corvane/Corvane.h>
#include <CorvaneWindow/HostedWindow.h>

#include <SDL.h>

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
            // The launcher's main loop opens the window (GameView below says what it shows).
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
                  public corvane::window::GameView,
                  public corvane::PlatformDelegate,
                  public std::enable_shared_from_this<HelloGame> {
  public:
    corvane::window::WindowOptions windowOptions() const override {
        corvane::window::WindowOptions options;
        options.title = "Hello Game";
        return options;
    }

    void windowOpened(corvane::window::WindowHost& host) override {
        window_ = &host;
        say("window", {{"scale", host.scale()}});
    }

    // The game's frame: a sky that turns to day once the player is logged in, the ground, and a coin for
    // every credited purchase.
    void draw(SDL_Renderer* renderer, int width, int height) override {
        const SDL_Rect sky{0, 0, width, height};
        if (loggedIn_) {
            SDL_SetRenderDrawColor(renderer, 110, 170, 230, 255);
        } else {
            SDL_SetRenderDrawColor(renderer, 30, 40, 80, 255);
        }
        SDL_RenderFillRect(renderer, &sky);
        const SDL_Rect ground{0, height * 4 / 5, width, height - height * 4 / 5};
        SDL_SetRenderDrawColor(renderer, 70, 140, 60, 255);
        SDL_RenderFillRect(renderer, &ground);
        const int coin = width / 12;
        SDL_SetRenderDrawColor(renderer, 240, 200, 40, 255);
        for (int i = 0; i < credits_; ++i) {
            const SDL_Rect rect{coin / 2 + i * coin * 3 / 2, ground.y - coin * 3 / 2, coin, coin};
            SDL_RenderFillRect(renderer, &rect);
        }
    }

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
            tapElement("menu.guest");
        }
        // After a guest login the SDK offers to bind an e-mail address; this player declines.
        if (loggedIn_ && now - lastTap_ > kTapAgainAfter &&
            corvane::ScreenAutomation::isShown("panel.close")) {
            lastTap_ = now;
            tapElement("panel.close");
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
        ++credits_;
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
    // The scripted player's tap on what the SDK shows: a click at the element's centre through the window's
    // input when there is a window, else through the screen automation.
    void tapElement(const std::string& id) {
        if (!window_) {
            corvane::ScreenAutomation::tap(id);
            return;
        }
        for (const corvane::ScreenElement& element : corvane::ScreenAutomation::describe()) {
            if (element.id == id && element.enabled) {
                window_->postClick(element.x + element.width / 2, element.y + element.height / 2);
                return;
            }
        }
    }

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
    corvane::window::WindowHost* window_ =
        nullptr;  // the launcher's window with --window; it outlives the game's frames
    int credits_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastTap_;
    bool loggedIn_ = false;
    bool finished_ = false;
};

}  // namespace

CORVANE_GAME(HelloGame)
