#include "window/window_mode.h"

#include "game/transcript.h"
#include "window/game_scene.h"

#include <Corvane/Corvane.h>
#include <CorvaneWindow/WindowHost.h>

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace demo {
namespace {

// The accessibility id of the first-login panel's guest entry: what it does, whatever language its title is
// in.
constexpr const char* kGuestEntryId = "menu.guest";
// The accessibility id of an SDK panel's close button.
constexpr const char* kCloseId = "panel.close";

// The demo's phone, in points.
constexpr double kScreenWidth = 414;
constexpr double kScreenHeight = 896;

// How long the scripted player waits for the login before it gives up: generous, since a loaded test machine
// runs the demo under the sanitizers; the player moves on as soon as each step's condition holds.
constexpr auto kPlayerPatience = std::chrono::seconds(150);

using Clock = std::chrono::steady_clock;

// How long a click on the guest entry may go unanswered before the player clicks again.
constexpr auto kRetryAfter = std::chrono::seconds(15);

bool prepareSandbox(const Options& options) {
    std::string error;
    if (!prepareHome(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!options.lang.empty())
        platform::DeviceProfile::override({{"preferredLanguages", platform::Value::array({options.lang})}});
    return true;
}

std::string infoText(const char* key, const char* fallback) {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey(key))
        .value_or(fallback);
}

double secondsNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The game's side of the window: its scene, the SDK's launch and initialisation, and the login its button
// starts.
class WindowGame {
  public:
    explicit WindowGame(const Options& options) : options_(options), scene_(kScreenWidth, kScreenHeight) {}

    void start() {
        scene_.setStatus("Starting the SDK...");
        scene_.setLoginEnabled(false);
        // The SDK answers the game through its delegate, which the game keeps alive.
        delegate_->onLogin = [this](const corvane::Dictionary& user) {
            uid_ = platform::scalarText(platform::field(user, "uid")).value_or("");
            say("sdk", "loginFinished" + (uid_.empty() ? std::string() : ", uid " + uid_));
            scene_.setStatus(loggedIn() ? "Logged in as " + uid_ : "Login failed: tap Log in again");
            scene_.setLoginEnabled(!loggedIn());
        };
        corvane::SDKManager::shared().delegate = delegate_;

        const std::string adjustToken = infoText("DemoAdjustToken", "demo-adjust-token");
        say("game", "appDidLaunch (attribution app token " + adjustToken + ")");
        corvane::SDKEntry::shared().appDidLaunch(std::any(), corvane::Dictionary::object(), adjustToken);
        const std::string customer = infoText("Pkg_ID", "2001");
        const std::string game = infoText("Game_ID", "1001");
        say("game", "initSDK customer " + customer + ", game " + game + ", server " + options_.server);
        corvane::SDKEntry::shared().initSDK(
            customer, game, options_.server, [this](const corvane::Dictionary&, bool ok) {
                say("sdk", std::string("initialisation ") + (ok ? "succeeded" : "failed"));
                initialised_ = ok;
                scene_.setStatus(ok ? "Ready: tap Log in" : "The server did not answer");
                scene_.setLoginEnabled(ok);
            });
    }

    bool initialised() const { return initialised_; }
    bool loggedIn() const { return !uid_.empty(); }
    const GameScene& scene() const { return scene_; }

    corvane::window::GameCallbacks callbacks(const std::function<void()>& eachFrame) {
        corvane::window::GameCallbacks game;
        game.frame = eachFrame;
        game.draw = [this](SDL_Renderer* renderer, int width, int height) {
            scene_.draw(renderer, width, height, secondsNow());
        };
        game.tap = [this](double x, double y) {
            if (scene_.loginEnabled() && scene_.hitsLogin(x, y)) login();
        };
        return game;
    }

  private:
    // The player chose to log in: the SDK's guest account.
    void login() {
        say("player", "taps " + std::string(GameScene::kLoginTitle));
        scene_.setLoginEnabled(false);
        scene_.setStatus("Logging in...");
        corvane::SDKManager::shared().showLogin();
    }

    // The game's PlatformDelegate: only the login matters to this scene.
    class Delegate : public corvane::PlatformDelegate {
      public:
        std::function<void(const corvane::Dictionary&)> onLogin;
        void loginFinished(const corvane::Dictionary& user, bool) override {
            if (onLogin) onLogin(user);
        }
    };

    const Options& options_;
    GameScene scene_;
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    bool initialised_ = false;
    std::string uid_;
};

// An element of the SDK's screens that takes taps, found by its accessibility id.
std::optional<corvane::ScreenElement> tappable(const std::string& id) {
    for (const auto& element : corvane::ScreenAutomation::describe()) {
        if (element.id == id && element.enabled) return element;
    }
    return std::nullopt;
}

// The scripted player of --autoplay: clicks the game's login button through the window's input, picks guest
// login on the SDK's first-login panel, closes the e-mail bind form offered after it, saves a screenshot of
// the game and closes the window. It acts only when the screen stands still, as a person waits for a panel to
// finish appearing.
class AutoPlayer {
  public:
    AutoPlayer(const Options& options, WindowGame& game, corvane::window::WindowHost& host)
        : options_(options), game_(game), host_(host), deadline_(Clock::now() + kPlayerPatience) {}

    int status() const { return status_; }

    void frame() {
        if (Clock::now() > deadline_) {
            say("player",
                "gives up: no login within " + std::to_string(kPlayerPatience.count()) + " seconds");
            finish(1);
            return;
        }
        const bool still = !corvane::Overlay::needsRedraw();
        switch (step_) {
            case Step::WaitForLoginButton:
                if (game_.initialised() && game_.scene().loginEnabled()) {
                    say("player", "clicks " + std::string(GameScene::kLoginTitle));
                    host_.postClick(game_.scene().loginCentreX(), game_.scene().loginCentreY());
                    step_ = Step::WaitForLogin;
                }
                break;
            case Step::WaitForLogin:
                // The SDK answers "Log in" with its first-login panel; the player picks guest login there.
                // A click that did not take (the entry was still moving into place on a slow machine) leaves
                // the panel as it was: the player clicks again, as a person would.
                if (still && (!guestPicked_ || Clock::now() - guestPickedAt_ > kRetryAfter)) {
                    if (auto guest = tappable(kGuestEntryId); guest && !game_.loggedIn()) {
                        say("player", std::string(guestPicked_ ? "clicks again " : "clicks ") + guest->text);
                        clickCentre(*guest);
                        guestPicked_ = true;
                        guestPickedAt_ = Clock::now();
                    }
                }
                if (game_.loggedIn() && still) step_ = Step::CloseBindForm;
                break;
            case Step::CloseBindForm:
                // After a guest login the SDK offers to bind an e-mail address; this player declines.
                if (!still) break;
                if (auto close = tappable(kCloseId)) {
                    say("player", "closes the e-mail bind form");
                    clickCentre(*close);
                }
                step_ = Step::WaitForGame;
                break;
            case Step::WaitForGame:
                if (!still || tappable(kCloseId)) break;
                step_ = Step::Done;
                if (options_.screenshot.empty()) {
                    finish(0);
                    break;
                }
                host_.saveScreenshot(options_.screenshot, [this](bool saved) {
                    say("game", (saved ? "screenshot saved to " : "could not save a screenshot to ") +
                                    options_.screenshot);
                    finish(saved ? 0 : 1);
                });
                break;
            case Step::Done:
                break;
        }
    }

  private:
    enum class Step { WaitForLoginButton, WaitForLogin, CloseBindForm, WaitForGame, Done };

    void clickCentre(const corvane::ScreenElement& element) {
        host_.postClick(element.x + element.width / 2, element.y + element.height / 2);
    }

    void finish(int status) {
        status_ = status;
        step_ = Step::Done;
        host_.stop();
    }

    const Options& options_;
    WindowGame& game_;
    corvane::window::WindowHost& host_;
    Clock::time_point deadline_;
    Step step_ = Step::WaitForLoginButton;
    bool guestPicked_ = false;
    Clock::time_point guestPickedAt_;
    int status_ = 0;
};

}  // namespace

int runWindow(const Options& options) {
    captureSDKLog();
    if (!prepareSandbox(options)) return 2;
    std::string error;
    corvane::window::WindowOptions window;
    window.title = "Corvane Demo";
    window.widthPoints = kScreenWidth;
    window.heightPoints = kScreenHeight;
    auto host = corvane::window::WindowHost::open(window, error);
    if (!host) {
        std::fprintf(stderr, "Demo --window needs a display to open a window on: %s\n", error.c_str());
        return 3;
    }
    say("game", "window open at " + std::to_string(host->scale()) + " pixels per point, " +
                    std::to_string(host->refreshRate()) + " Hz; app sandbox " + platform::AppSandbox::home());
    WindowGame game(options);
    game.start();
    std::unique_ptr<AutoPlayer> player;
    if (options.autoplay) player = std::make_unique<AutoPlayer>(options, game, *host);
    host->run(game.callbacks([&] {
        if (player) player->frame();
    }));
    say("game", "window closed");
    return player ? player->status() : 0;
}

}  // namespace demo
