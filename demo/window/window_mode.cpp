#include "window/window_mode.h"

#include "game/transcript.h"
#include "window/game_scene.h"

#include <Corvane/Corvane.h>

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/display/display_host.h"
#include "platform/uikit/render/fonts.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/window.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace demo {
namespace {

// The accessibility id of the first-login panel's guest entry: what it does, whatever language its title is
// in.
constexpr const char* kGuestEntryId = "menu.guest";
// The accessibility id of an SDK panel's close button.
constexpr const char* kCloseId = "panel.close";

// How long the scripted player waits for the login before it gives up: generous, since a loaded test machine
// runs the demo under the sanitizers; the player moves on as soon as each step's condition holds.
constexpr auto kPlayerPatience = std::chrono::seconds(150);

using Clock = std::chrono::steady_clock;

bool prepareSandbox(const Options& options) {
    std::string error;
    if (!prepareHome(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    platform::Value profile = platform::Value::object();
    if (!options.lang.empty()) profile["preferredLanguages"] = platform::Value::array({options.lang});
    // A phone of the common size unless the app's device profile names a screen.
    if (platform::DeviceProfile::screenBounds().width <= 0)
        profile["screen"] = {{"width", 414}, {"height", 896}};
    if (!profile.empty()) platform::DeviceProfile::override(profile);
    return true;
}

std::string infoText(const char* key, const char* fallback) {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey(key))
        .value_or(fallback);
}

// The game's side of the window: the SDK's launch and initialisation, and the login its button starts.
class WindowGame {
  public:
    explicit WindowGame(const Options& options) : options_(options) {}

    void start() {
        scene_ = std::make_shared<GameSceneController>();
        window_ = std::make_shared<uikit::Window>();
        window_->setRootViewController(scene_);
        window_->makeKeyAndVisible();
        scene_->setStatus("Starting the SDK...");
        scene_->setLoginEnabled(false);
        scene_->onLogin = [this] { login(); };
        // The SDK answers the game through its delegate, which the game keeps alive.
        delegate_->onLogin = [this](const corvane::Dictionary& user) {
            uid_ = platform::scalarText(platform::field(user, "uid")).value_or("");
            say("sdk", "loginFinished" + (uid_.empty() ? std::string() : ", uid " + uid_));
            scene_->setStatus(loggedIn() ? "Logged in as " + uid_ : "Login failed: tap Log in again");
            scene_->setLoginEnabled(!loggedIn());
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
                scene_->setStatus(ok ? "Ready: tap Log in" : "The server did not answer");
                scene_->setLoginEnabled(ok);
            });
    }

    bool initialised() const { return initialised_; }
    bool loggedIn() const { return !uid_.empty(); }
    const std::shared_ptr<GameSceneController>& scene() const { return scene_; }

    void frame() {
        scene_->advanceScene();
        reportToasts();
    }

  private:
    // The player chose to log in: the SDK's guest account.
    void login() {
        say("player", "taps " + std::string(GameSceneController::kLoginTitle));
        scene_->setLoginEnabled(false);
        scene_->setStatus("Logging in...");
        corvane::SDKManager::shared().showLogin();
    }

    void reportToasts() {
        const auto& toasts = uikit::ToastView::shownToasts();
        for (std::size_t i = std::min(toastsSeen_, toasts.size()); i < toasts.size(); ++i) {
            say("player", "sees a toast: " + toasts[i].message);
        }
        toastsSeen_ = toasts.size();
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
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    std::shared_ptr<GameSceneController> scene_;
    std::shared_ptr<uikit::Window> window_;
    bool initialised_ = false;
    std::string uid_;
    std::size_t toastsSeen_ = 0;
};

// The scripted player of --autoplay: taps the game's login button through the window's input, picks guest
// login on the SDK's first-login panel, closes the e-mail bind form offered after it, saves a screenshot of
// the game and closes the window.
class AutoPlayer {
  public:
    AutoPlayer(const Options& options, WindowGame& game, uikit::display::DisplayHost& host)
        : options_(options), game_(game), host_(host), deadline_(Clock::now() + kPlayerPatience) {}

    int status() const { return status_; }

    void frame() {
        if (Clock::now() > deadline_) {
            say("player",
                "gives up: no login within " + std::to_string(kPlayerPatience.count()) + " seconds");
            finish(1);
            return;
        }
        switch (step_) {
            case Step::WaitForLoginButton:
                if (auto button = uikit::driver::findButton(GameSceneController::kLoginTitle);
                    button && game_.initialised() && button->isEnabled() && !uikit::animationsInFlight()) {
                    say("player", "clicks " + std::string(GameSceneController::kLoginTitle));
                    host_.postClick(button->frameInWindow().center());
                    step_ = Step::WaitForLogin;
                }
                break;
            case Step::WaitForLogin:
                // The SDK answers "Log in" with its first-login panel; the player picks guest login there.
                if (!guestPicked_ && !uikit::animationsInFlight()) {
                    if (auto guest = visibleEntry(kGuestEntryId)) {
                        say("player", "clicks " + guest->accessibilityLabel());
                        host_.postClick(guest->frameInWindow().center());
                        guestPicked_ = true;
                    }
                }
                if (game_.loggedIn() && !uikit::animationsInFlight()) step_ = Step::CloseBindForm;
                break;
            case Step::CloseBindForm:
                // After a guest login the SDK offers to bind an e-mail address; this player declines.
                if (uikit::animationsInFlight()) break;
                if (auto close = uikit::driver::findByAccessibilityId(kCloseId)) {
                    say("player", "closes the e-mail bind form");
                    host_.postClick(close->frameInWindow().center());
                    step_ = Step::WaitForGame;
                    break;
                }
                step_ = Step::WaitForGame;
                break;
            case Step::WaitForGame:
                if (uikit::animationsInFlight() || uikit::driver::findByAccessibilityId(kCloseId)) break;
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

    // A menu entry that takes taps, found by its accessibility id; it announces its title as its
    // accessibility label.
    static std::shared_ptr<uikit::View> visibleEntry(const std::string& id) {
        return uikit::driver::findView([&](const uikit::View& view) {
            return view.accessibilityIdentifier() == id && view.isUserInteractionEnabled() &&
                   uikit::driver::isVisible(view);
        });
    }

    void finish(int status) {
        status_ = status;
        step_ = Step::Done;
        host_.stop();
    }

    const Options& options_;
    WindowGame& game_;
    uikit::display::DisplayHost& host_;
    Clock::time_point deadline_;
    Step step_ = Step::WaitForLoginButton;
    bool guestPicked_ = false;
    int status_ = 0;
};

}  // namespace

int runWindow(const Options& options) {
    captureSDKLog();
    if (!prepareSandbox(options)) return 2;
    std::string error;
    auto host = uikit::display::DisplayHost::open("Corvane Demo", error);
    if (!host) {
        std::fprintf(stderr, "Demo --window needs a display to open a window on: %s\n", error.c_str());
        return 3;
    }
    uikit::render::installTextMeasurer();
    say("game", "window open at " + std::to_string(host->scale()) + " pixels per point, " +
                    std::to_string(host->refreshRate()) + " Hz; app sandbox " + platform::AppSandbox::home());
    WindowGame game(options);
    game.start();
    std::unique_ptr<AutoPlayer> player;
    if (options.autoplay) player = std::make_unique<AutoPlayer>(options, game, *host);
    host->run([&] {
        game.frame();
        if (player) player->frame();
    });
    say("game", "window closed");
    return player ? player->status() : 0;
}

}  // namespace demo
