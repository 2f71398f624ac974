// engine-loop: a small game whose engine owns its frame loop, with Corvane inside it. Each frame the game
// reads SDL's events and forwards them to the SDK first (Corvane/Input.h: the SDK says whether it took a
// touch), runs the SDK's due work within a budget (Corvane/FramePump.h), draws its own scene, and blends the
// SDK's screens over it from the overlay's changed pixels (Corvane/Overlay.h). Between frames of a minimised
// window it sleeps until the SDK's next timer, or until the SDK's work-arrived handler wakes it.
//
// The game logs in (the SDK's first-login panel: guest), buys 120 coins from its own store catalog, grants
// them on the SDK's credit signal (PlatformDelegate::purchaseCredited, once per credited transaction), and
// logs out. Its buttons are the three coloured boxes under the hero: log in (yellow), buy (green), log out
// (red); the window's title says what is going on.
//
//   engine-loop [--server URL] [--autoplay]
//
// --autoplay plays it by itself: a scripted player clicks through SDL's own event queue, finding the SDK's
// elements with Corvane/ScreenAutomation.h. Every event prints one JSON object per line with a "kind":
// "start", "ready", "login", "purchase", "credit", "logout", "error", "player", "done". Exit status 0 when
// the script reached its end (logged out, or showed the error of a server that is down), 1 when it gave up.
#include <Corvane/Corvane.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWidth = 414;  // the game's screen in points
constexpr double kHeight = 896;
constexpr const char* kProduct = "com.example.engineloop.coins120";
constexpr int kCoinsPerPurchase = 120;
// How long the scripted player waits for each step on a loaded machine before it gives up.
constexpr auto kPatience = std::chrono::seconds(150);
// How long a click on the guest entry may go unanswered before the player clicks again.
constexpr auto kRetryAfter = std::chrono::seconds(15);

void emit(const corvane::Dictionary& line) {
    std::printf("%s\n", line.dump(-1, ' ', false, corvane::Dictionary::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

struct Options {
    std::string server = "http://127.0.0.1:8600";
    bool autoplay = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--server" && i + 1 < argc) {
            options.server = argv[++i];
        } else if (flag == "--autoplay") {
            options.autoplay = true;
        } else {
            std::fprintf(stderr, "usage: engine-loop [--server URL] [--autoplay]\n");
            return std::nullopt;
        }
    }
    return options;
}

// The game's own buttons, in points.
struct Box {
    double x, y, width, height;
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
};
constexpr Box kLoginButton{57, 700, 90, 44};
constexpr Box kBuyButton{162, 700, 90, 44};
constexpr Box kLogoutButton{267, 700, 90, 44};

// The game: its state, and the PlatformDelegate the SDK answers through (the game keeps it alive; the SDK
// holds it weakly).
class Game : public corvane::PlatformDelegate {
  public:
    enum class Phase { Starting, Ready, LoggedIn, Buying, LoggedOut, ServerDown };

    Phase phase = Phase::Starting;
    std::string status = "Starting...";
    int coins = 0;

    void start(const std::string& server) {
        emit({{"kind", "start"}, {"server", server}});
        corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "engine-loop-app-token");
        corvane::SDKEntry::shared().initSDK(
            "2001", "1001", server, [this](const corvane::Dictionary&, bool ok, const corvane::Error& error) {
                if (ok) {
                    phase = Phase::Ready;
                    status = "Ready: log in";
                    emit({{"kind", "ready"}});
                    return;
                }
                // The player reads the SDK's English description; the log gets its code and details.
                phase = Phase::ServerDown;
                status = "Cannot start: " + error.message;
                emitError("initSDK", error);
            });
    }

    void tapLogin() {
        if (phase != Phase::Ready) return;
        status = "Logging in...";
        corvane::SDKManager::shared().showLogin();
    }

    void tapBuy() {
        if (phase != Phase::LoggedIn) return;
        phase = Phase::Buying;
        status = "Buying 120 coins...";
        corvane::PayOrder order;
        order.productid = kProduct;
        order.productname = "120 Coins";
        order.money = "1.99";
        order.roleid = "hero-1";
        order.sid = "s1";
        emit({{"kind", "purchase"}, {"productId", kProduct}});
        corvane::SDKManager::shared().pay(order);
    }

    void tapLogout() {
        if (phase != Phase::LoggedIn) return;
        corvane::SDKManager::shared().logout();
    }

    void loginFinished(const corvane::Dictionary& user, bool success) override {
        if (!success) return;
        uid_ = user.value("uid", std::string());
        phase = Phase::LoggedIn;
        status = "Logged in as " + uid_;
        emit({{"kind", "login"}, {"uid", uid_}});
    }

    // Every outcome of a purchase; only a failure matters here (the coins come with the credit below).
    void payFinished(const std::string&, const corvane::Dictionary& result) override {
        const corvane::Error error = corvane::errorOf(result);
        if (!error || phase != Phase::Buying) return;
        phase = Phase::LoggedIn;
        status = "Purchase failed: " + error.message;
        emitError("pay", error);
    }

    // The one signal to grant on: once per credited store transaction, ever.
    void purchaseCredited(const corvane::Credit& credit) override {
        if (credit.productId == kProduct) coins += kCoinsPerPurchase;
        emit({{"kind", "credit"},
              {"productId", credit.productId},
              {"transactionId", credit.transactionId},
              {"orderNumber", credit.orderNumber},
              {"amount", credit.amount},
              {"coins", coins}});
        if (phase == Phase::Buying) phase = Phase::LoggedIn;
        status = "120 coins added: " + std::to_string(coins) + " coins";
    }

    void logoutFinished() override {
        phase = Phase::LoggedOut;
        status = "Logged out";
        emit({{"kind", "logout"}, {"uid", uid_}});
    }

  private:
    static void emitError(const std::string& during, const corvane::Error& error) {
        emit({{"kind", "error"},
              {"during", during},
              {"code", static_cast<int>(error.code)},
              {"name", corvane::toString(error.code)},
              {"message", error.message},
              {"detail", error.detail}});
    }

    std::string uid_;
};

// The game's window and the SDK's layer over it.
class Screen {
  public:
    bool open(std::string& error) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        window_ = SDL_CreateWindow("engine-loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(kWidth),
                                   int(kHeight), SDL_WINDOW_SHOWN);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error = SDL_GetError();
            return false;
        }
        // The SDK lays its panels out on this screen: set before initSDK. One pixel per point here.
        corvane::Overlay::setSize(kWidth, kHeight, 1);
        // The overlay's bytes are R, G, B, A in memory (SDL's RGBA32), with straight alpha: blend.
        overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                     int(kWidth), int(kHeight));
        SDL_SetTextureBlendMode(overlay_, SDL_BLENDMODE_BLEND);
        return overlay_ != nullptr;
    }

    ~Screen() {
        if (overlay_) SDL_DestroyTexture(overlay_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void setTitle(const std::string& title) {
        if (title != title_) SDL_SetWindowTitle(window_, title.c_str());
        title_ = title;
    }

    void draw(const Game& game, double seconds) {
        drawScene(game, seconds);
        // Only the pixels that changed are uploaded; the texture keeps the rest.
        const corvane::OverlayFrame frame = corvane::Overlay::update();
        if (frame.pixels && !frame.dirty.empty()) {
            const SDL_Rect rect{frame.dirty.x, frame.dirty.y, frame.dirty.width, frame.dirty.height};
            SDL_UpdateTexture(overlay_, &rect, frame.pixels + rect.y * frame.stride + rect.x * 4,
                              static_cast<int>(frame.stride));
        }
        if (frame.showing) SDL_RenderCopy(renderer_, overlay_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

  private:
    void fill(double x, double y, double w, double h, Uint8 r, Uint8 g, Uint8 b) {
        SDL_SetRenderDrawColor(renderer_, r, g, b, 255);
        const SDL_Rect rect{int(x), int(y), int(w), int(h)};
        SDL_RenderFillRect(renderer_, &rect);
    }

    void drawScene(const Game& game, double seconds) {
        // Sky in bands from deep to pale blue, ground, sun.
        constexpr int kBands = 32;
        const double groundTop = kHeight * 0.7;
        for (int i = 0; i < kBands; ++i) {
            const double t = double(i) / (kBands - 1);
            fill(0, groundTop * i / kBands, kWidth, groundTop / kBands + 1, Uint8(64 + t * 120),
                 Uint8(132 + t * 90), Uint8(214 + t * 36));
        }
        fill(0, groundTop, kWidth, kHeight - groundTop, 86, 168, 78);
        fill(kWidth - 100, 70, 60, 60, 255, 210, 80);
        // The hero runs and hops.
        const double x = std::fmod(seconds * 60, kWidth + 40) - 40;
        const double hop = std::fabs(std::sin(seconds * M_PI * 2)) * 36;
        fill(x, groundTop - 32 - hop, 32, 32, 232, 86, 64);
        // The purse: one gold coin per 20 coins owned.
        for (int i = 0; i < game.coins / 20 && i < 30; ++i) fill(20 + i * 12, 40, 10, 10, 250, 200, 40);
        const bool canLogIn = game.phase == Game::Phase::Ready;
        const bool loggedIn = game.phase == Game::Phase::LoggedIn;
        fill(kLoginButton.x, kLoginButton.y, kLoginButton.width, kLoginButton.height, canLogIn ? 252 : 120,
             canLogIn ? 205 : 120, canLogIn ? 38 : 120);
        fill(kBuyButton.x, kBuyButton.y, kBuyButton.width, kBuyButton.height, loggedIn ? 60 : 120,
             loggedIn ? 190 : 120, loggedIn ? 90 : 120);
        fill(kLogoutButton.x, kLogoutButton.y, kLogoutButton.width, kLogoutButton.height,
             loggedIn ? 220 : 120, loggedIn ? 70 : 120, loggedIn ? 60 : 120);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* overlay_ = nullptr;
    std::string title_;
};

// Input as the desktop sends it: the SDK first, the rest to the game. The mouse's main button is the finger.
class InputRouter {
  public:
    explicit InputRouter(Game& game) : game_(game) {}

    // Returns false when the window was closed.
    bool handle(const SDL_Event& event, bool& minimised) {
        switch (event.type) {
            case SDL_QUIT:
                return false;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT) {
                    pressed_ = true;
                    sdkTouch_ = corvane::Input::touchBegan(event.button.x, event.button.y);
                }
                break;
            case SDL_MOUSEMOTION:
                if (pressed_) (void)corvane::Input::touchMoved(event.motion.x, event.motion.y);
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT && pressed_) {
                    pressed_ = false;
                    if (!corvane::Input::touchEnded(event.button.x, event.button.y) && !sdkTouch_)
                        tapGame(event.button.x, event.button.y);
                }
                break;
            case SDL_TEXTINPUT:
                (void)corvane::Input::text(event.text.text);
                break;
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_BACKSPACE)
                    (void)corvane::Input::key(corvane::Key::Backspace);
                if (event.key.keysym.sym == SDLK_RETURN) (void)corvane::Input::key(corvane::Key::Return);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && !minimised) {
                    minimised = true;
                    corvane::Input::enterBackground();
                } else if (event.window.event == SDL_WINDOWEVENT_RESTORED && minimised) {
                    minimised = false;
                    corvane::Input::enterForeground();
                }
                break;
            default:
                break;
        }
        return true;
    }

  private:
    void tapGame(double x, double y) {
        if (kLoginButton.contains(x, y)) game_.tapLogin();
        if (kBuyButton.contains(x, y)) game_.tapBuy();
        if (kLogoutButton.contains(x, y)) game_.tapLogout();
    }

    Game& game_;
    bool pressed_ = false;
    bool sdkTouch_ = false;
};

void postClick(double x, double y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = int(std::lround(x));
        event.button.y = int(std::lround(y));
        SDL_PushEvent(&event);
    }
}

// The scripted player: clicks as a person would, and only on a screen that stands still.
class AutoPlayer {
  public:
    explicit AutoPlayer(Game& game) : game_(game) {}

    bool finished() const { return step_ == Step::Done; }
    bool succeeded() const { return succeeded_; }

    void frame(bool screenStill) {
        if (step_ == Step::Done) return;
        if (Clock::now() - stepStarted_ > kPatience) {
            emit({{"kind", "error"}, {"during", "autoplay"}, {"message", "the player gave up waiting"}});
            finish(false);
            return;
        }
        if (game_.phase == Game::Phase::ServerDown) {
            finish(true);  // the error is on screen; nothing more to play
            return;
        }
        if (!screenStill) return;
        switch (step_) {
            case Step::LogIn:
                if (game_.phase == Game::Phase::Ready)
                    click("log in", kLoginButton.centreX(), kLoginButton.centreY(), Step::PickGuest);
                break;
            case Step::PickGuest:
                if (game_.phase == Game::Phase::LoggedIn) {
                    next(Step::DeclineBind);  // a stored account logs in without the panel
                } else if (auto guest = shown("menu.guest")) {
                    click("guest", guest->x + guest->width / 2, guest->y + guest->height / 2,
                          Step::DeclineBind);
                }
                break;
            case Step::DeclineBind:
                if (game_.phase != Game::Phase::LoggedIn) {
                    // A click that did not take (the entry was still moving into place on a slow machine)
                    // leaves the panel as it was: the player clicks again, as a person would.
                    auto guest = shown("menu.guest");
                    if (guest && Clock::now() - lastClick_ > kRetryAfter)
                        click("guest again", guest->x + guest->width / 2, guest->y + guest->height / 2,
                              Step::DeclineBind);
                    break;
                }
                if (auto close = shown("panel.close")) {
                    click("close the e-mail bind form", close->x + close->width / 2,
                          close->y + close->height / 2, Step::Buy);
                } else if (corvane::ScreenAutomation::describe().empty()) {
                    next(Step::Buy);
                }
                break;
            case Step::Buy:
                if (game_.phase == Game::Phase::LoggedIn && corvane::ScreenAutomation::describe().empty())
                    click("buy 120 coins", kBuyButton.centreX(), kBuyButton.centreY(), Step::LogOut);
                break;
            case Step::LogOut:
                if (game_.phase == Game::Phase::LoggedIn && game_.coins > 0 &&
                    corvane::ScreenAutomation::describe().empty())
                    click("log out", kLogoutButton.centreX(), kLogoutButton.centreY(), Step::WaitForLogout);
                break;
            case Step::WaitForLogout:
                if (game_.phase == Game::Phase::LoggedOut) finish(true);
                break;
            case Step::Done:
                break;
        }
    }

  private:
    enum class Step { LogIn, PickGuest, DeclineBind, Buy, LogOut, WaitForLogout, Done };

    static std::optional<corvane::ScreenElement> shown(const std::string& id) {
        for (const auto& element : corvane::ScreenAutomation::describe()) {
            if (element.id == id && element.enabled) return element;
        }
        return std::nullopt;
    }

    void click(const std::string& what, double x, double y, Step then) {
        emit({{"kind", "player"}, {"clicks", what}});
        postClick(x, y);
        lastClick_ = Clock::now();
        if (then != step_) next(then);
    }

    void next(Step step) {
        step_ = step;
        stepStarted_ = Clock::now();
    }

    void finish(bool ok) {
        succeeded_ = ok;
        step_ = Step::Done;
    }

    Game& game_;
    Step step_ = Step::LogIn;
    Clock::time_point stepStarted_ = Clock::now();
    Clock::time_point lastClick_ = Clock::now();
    bool succeeded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) return 2;
    Screen screen;
    std::string error;
    if (!screen.open(error)) {
        emit({{"kind", "error"}, {"during", "window"}, {"message", "no window could be opened: " + error}});
        return 3;
    }
    // SDK work arriving while the game sleeps (a minimised window) wakes the loop through SDL's queue.
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    corvane::FramePump::setWorkArrivedHandler([wakeEvent] {
        SDL_Event event{};
        event.type = wakeEvent;
        SDL_PushEvent(&event);
    });

    auto game = std::make_shared<Game>();
    corvane::SDKManager::shared().delegate = game;
    game->start(options->server);
    InputRouter input(*game);
    std::unique_ptr<AutoPlayer> player;
    if (options->autoplay) player = std::make_unique<AutoPlayer>(*game);

    bool running = true;
    bool minimised = false;
    const auto started = Clock::now();
    auto nextFrame = Clock::now();
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) running = running && input.handle(event, minimised);
        const corvane::FrameReport work = corvane::FramePump::runFrame();
        screen.setTitle("engine-loop: " + game->status);
        if (player) {
            player->frame(!corvane::Overlay::needsRedraw());
            if (player->finished()) break;
        }
        if (minimised) {
            // Nothing to draw: sleep until an event, the SDK's next timer, or its work-arrived handler.
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(work.nextDueIn).count();
            SDL_WaitEventTimeout(nullptr, work.workRemains ? 0 : int(std::min<long long>(due, 1000)));
            continue;
        }
        screen.draw(*game, std::chrono::duration<double>(Clock::now() - started).count());
        // About 60 frames a second where the renderer has no vsync.
        nextFrame += std::chrono::milliseconds(16);
        const auto now = Clock::now();
        if (nextFrame > now) {
            SDL_Delay(Uint32(std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - now).count()));
        } else {
            nextFrame = now;
        }
    }
    corvane::FramePump::setWorkArrivedHandler({});
    const bool ok = !player || player->succeeded();
    emit({{"kind", "done"}, {"ok", ok}, {"coins", game->coins}});
    return ok ? 0 : 1;
}
