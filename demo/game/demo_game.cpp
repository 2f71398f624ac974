#include "demo/game/demo_game.h"

#include "Corvane/SDKEntry.h"
#include "demo/game/transcript.h"
#include "demo/window/window_mode.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "platform/services/attribution_kit.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/account/account_service.h"
#include "sdk/core/keychain_store.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace demo {

using corvane::AccountService;
using corvane::Dictionary;
using platform::Value;

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = flag + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (flag == "--server") {
            if (!value(options.server)) return false;
        } else if (flag == "--home") {
            if (!value(options.home)) return false;
        } else if (flag == "--lang") {
            if (!value(options.lang)) return false;
        } else if (flag == "--reset") {
            options.reset = true;
        } else if (flag == "--window" || flag == "--autoplay") {
            (flag == "--window" ? options.window : options.autoplay) = true;
        } else if (flag == "--screenshot") {
            if (!value(options.screenshot)) return false;
        } else if (flag == "--help" || flag == "-h") {
            error = "usage: Demo [--server URL] [--home DIR] [--reset] [--lang CODE]"
                    " [--window [--autoplay] [--screenshot PNG]]";
            return false;
        } else {
            error = "unknown flag " + flag;
            return false;
        }
    }
    return true;
}

namespace {

std::string keysOf(const Dictionary& dict) {
    std::string keys;
    for (const auto& [key, value] : dict.items()) keys += (keys.empty() ? "" : ", ") + key;
    return keys.empty() ? "(none)" : keys;
}

std::string infoText(const char* key, const char* fallback) {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey(key)).value_or(fallback);
}

// Waits on the main run loop for an answer, for real time: the demo talks to a real server.
bool waitFor(const std::function<bool()>& done, double seconds) {
    return platform::RunLoop::main().runUntil(done, platform::seconds(seconds));
}

void prepareSandbox(const Options& options) {
    if (!options.home.empty()) {
        if (options.reset) platform::AppSandbox::removeItem(options.home);
        platform::AppSandbox::setHome(options.home);
    } else if (options.reset) {
        std::string home = platform::AppSandbox::home();
        platform::AppSandbox::removeItem(home);
        platform::AppSandbox::setHome(home);
    }
    if (!options.lang.empty()) {
        platform::DeviceProfile::override({{"preferredLanguages", platform::Value::array({options.lang})}});
    }
}

// The app delegate's did-finish-launching: the SDK's launch hook comes first.
void applicationDidFinishLaunching() {
    std::string adjustToken = infoText("DemoAdjustToken", "demo-adjust-token");
    say("game", "appDidLaunch (attribution app token " + adjustToken + ")");
    corvane::SDKEntry::shared().appDidLaunch(std::any(), Dictionary::object(), adjustToken);
}

bool initialise(const Options& options) {
    std::string customer = infoText("Pkg_ID", "2001");
    std::string game = infoText("Game_ID", "1001");
    say("game", "initSDK customer " + customer + ", game " + game + ", server " + options.server);
    std::optional<bool> result;
    corvane::SDKEntry::shared().initSDK(customer, game, options.server, [&](const Dictionary& config, bool ok) {
        say("sdk", std::string("initialisation ") + (ok ? "succeeded" : "failed") +
                       "; configuration keys: " + keysOf(config));
        result = ok;
    });
    if (!waitFor([&] { return result.has_value(); }, options.stepTimeout)) {
        say("game", "no initialisation answer within the time limit");
        return false;
    }
    corvane::SDKEntry::shared().initLog();
    return *result;
}

// The game's own screen: a key window with the game's root view controller, over which the SDK shows its alerts.
struct GameScreen {
    std::shared_ptr<uikit::Window> window;
    std::shared_ptr<uikit::ViewController> root;
};

GameScreen showGameScreen() {
    GameScreen screen{std::make_shared<uikit::Window>(), std::make_shared<uikit::ViewController>()};
    screen.window->setRootViewController(screen.root);
    screen.window->makeKeyAndVisible();
    uikit::driver::settle(platform::seconds(2));
    return screen;
}

// What the game learns about a user. The session token is never printed.
std::string describeUser(const Value& user) {
    if (!user.is_object() || user.empty()) return "no user data";
    std::string text;
    auto add = [&](const char* key) {
        auto value = platform::scalarText(platform::field(user, key));
        if (value && !value->empty()) text += std::string(text.empty() ? "" : ", ") + key + " " + *value;
    };
    for (const char* key : {"uid", "username", "email", "mobile", "is_new"}) add(key);
    if (platform::nonEmptyText(platform::field(user, "token"))) text += ", session token (not shown)";
    return text.empty() ? "user data with keys " + keysOf(user) : text;
}

std::string toastKind(uikit::ToastStyle style) {
    switch (style) {
        case uikit::ToastStyle::Success:
            return "success";
        case uikit::ToastStyle::Error:
            return "error";
        default:
            return "message";
    }
}

// The player's view: every toast the SDK showed since the last call.
class ToastWatcher {
public:
    ToastWatcher() : seen_(uikit::ToastView::shownToasts().size()) {}
    void report() {
        const auto& toasts = uikit::ToastView::shownToasts();
        for (std::size_t i = std::min(seen_, toasts.size()); i < toasts.size(); ++i) {
            say("player", "sees a " + toastKind(toasts[i].style) + " toast: " + toasts[i].message);
        }
        seen_ = toasts.size();
    }

private:
    std::size_t seen_;
};

struct FlowOutcome {
    bool done = false;
    corvane::EntranceType entrance = 0;
    std::int64_t code = 0;
    Value data;
    bool success = false;
};

AccountService::FlowResult recordFlow(const std::string& what, FlowOutcome& outcome) {
    return [what, &outcome](corvane::EntranceType entrance, std::int64_t code, const Value& data, bool success) {
        outcome = {true, entrance, code, data, success};
        say("sdk", what + (success ? " succeeded" : " failed") + " (entrance " + std::to_string(entrance) +
                       ", code " + std::to_string(code) + "): " + describeUser(data));
    };
}

// The sandbox server's development endpoint stands in for the player's mailbox. The code itself is not printed.
std::optional<std::string> readCodeFromMailbox(const Options& options, const std::string& address) {
    platform::net::URLRequest request;
    request.url = options.server + "/dev/codes/latest?username=" + address;
    auto answer = std::make_shared<std::optional<platform::net::URLResult>>();
    platform::net::URLSession::shared().dataTask(request, [answer](const platform::net::URLResult& result) {
        platform::dispatchAsyncMain([answer, result] { *answer = result; });
    });
    if (!waitFor([&] { return answer->has_value(); }, options.stepTimeout)) return std::nullopt;
    const auto& result = **answer;
    if (!result.data || !result.response || result.response->statusCode != 200) return std::nullopt;
    auto parsed = platform::parseJSON(*result.data);
    return parsed ? platform::nonEmptyText(platform::field(*parsed, "code")) : std::nullopt;
}

bool sendEmailCode(const Options& options, ToastWatcher& toasts, const std::string& address,
                   corvane::EntranceType entrance) {
    std::optional<bool> sent;
    AccountService::sendEmailCode(address, entrance, [&](bool ok) { sent = ok; });
    if (!waitFor([&] { return sent.has_value(); }, options.stepTimeout)) return false;
    say("sdk", std::string("verification code ") + (*sent ? "sent to " : "not sent to ") + address);
    toasts.report();
    return *sent;
}

// Runs a flow and waits for its answer. When the SDK asks the player to confirm (a switch that would lose the
// current account), the player confirms.
bool waitForFlow(const Options& options, FlowOutcome& outcome, ToastWatcher& toasts) {
    bool confirmed = false;
    while (!outcome.done) {
        if (!waitFor([&] { return outcome.done || (!confirmed && uikit::driver::visibleAlert()); },
                     options.stepTimeout)) {
            say("game", "no answer within the time limit");
            return false;
        }
        if (outcome.done) break;
        uikit::driver::settle(platform::seconds(2));
        auto alert = uikit::driver::visibleAlert();
        const std::string question =
            alert->attributedMessage() ? alert->attributedMessage()->string() : alert->title();
        say("sdk", "asks the player: " + question);
        const std::string confirm = alert->actions().empty() ? "" : alert->actions().front()->title();
        say("player", "taps " + confirm);
        confirmed = true;
        alert->tapAction(confirm);
    }
    toasts.report();
    return true;
}

bool guestLogin(const Options& options, ToastWatcher& toasts, Value& user) {
    say("game", "the player picks guest login");
    FlowOutcome outcome;
    AccountService::guestLogin(recordFlow("guest account creation", outcome));
    if (!waitForFlow(options, outcome, toasts) || !outcome.success) return false;
    user = outcome.data;
    return true;
}

bool silentRelogin(const Options& options, ToastWatcher& toasts, Value& user) {
    say("game", "a user is stored from an earlier run: logging in again silently");
    std::optional<bool> ok;
    AccountService::autoLogin([&](bool success, const Value& data, std::int64_t code, const std::string& message) {
        say("sdk", std::string("silent re-login ") + (success ? "succeeded" : "failed") + " (code " +
                       std::to_string(code) + (message.empty() ? "" : ", \"" + message + "\"") +
                       "): " + describeUser(data));
        ok = success;
        if (success) user = data;
    });
    if (!waitFor([&] { return ok.has_value(); }, options.stepTimeout)) return false;
    toasts.report();
    return *ok;
}

// An e-mail bind or switch as the e-mail form runs it: ask for a code, read it from the mailbox, submit.
bool submitEmailWithCode(const Options& options, ToastWatcher& toasts, const std::string& address,
                         corvane::EntranceType entrance, const std::string& what, Value& user) {
    if (!sendEmailCode(options, toasts, address, entrance)) return false;
    auto code = readCodeFromMailbox(options, address);
    if (!code) {
        say("game", "no code for " + address + " at the sandbox server's development endpoint");
        return false;
    }
    say("player", "reads the code in the mailbox of " + address + " and types it");
    FlowOutcome outcome;
    AccountService::submitEmail(address, *code, entrance, recordFlow(what, outcome));
    if (!waitForFlow(options, outcome, toasts) || !outcome.success) return false;
    user = outcome.data;
    return true;
}

std::string uidOf(const Value& user) { return platform::scalarText(platform::field(user, "uid")).value_or("0"); }

// Guest account, e-mail bind and switch on a fresh home; a silent re-login and a switch when a user is stored.
// The addresses carry the account's uid, so runs against the same server data never collide.
bool accountTour(const Options& options) {
    GameScreen screen = showGameScreen();
    ToastWatcher toasts;
    Value user;
    if (corvane::KeychainStore::loadObject(corvane::kUserInforKey)) {
        if (!silentRelogin(options, toasts, user)) return false;
    } else {
        if (!guestLogin(options, toasts, user)) return false;
        const std::string address = "player" + uidOf(user) + "@demo.corvane.dev";
        say("game", "the player binds the e-mail address " + address + " to the guest account");
        if (!submitEmailWithCode(options, toasts, address, corvane::kEntranceBind, "e-mail bind", user)) return false;
    }
    const std::string other = "friend" + uidOf(user) + "@demo.corvane.dev";
    say("game", "the player switches to the account of " + other);
    if (!submitEmailWithCode(options, toasts, other, corvane::kEntranceSwitch, "account switch", user)) return false;
    say("game", "logged in as " + describeUser(corvane::loadUserInfor()));
    say("game", "run the demo again with the same home folder for a silent re-login");
    return true;
}

}  // namespace

// What reached the attribution service, oldest first, with each token's SDK event name from the configuration.
void printAttributionJournal() {
    Value names = Value::object();
    const Value config = corvane::loadConfigInfor();
    const Value& mapping = platform::path(config, {"adjust", "event"});
    if (mapping.is_object()) {
        for (const auto& [name, token] : mapping.items()) {
            if (auto text = platform::nonEmptyText(token)) names[*text] = name;
        }
    }
    for (const auto& entry : platform::AttributionKit::journal()) {
        std::string token = platform::textForm(platform::field(entry, "event"));
        std::string name = platform::nonEmptyText(platform::field(names, token)).value_or("(unmapped)");
        std::string revenue;
        if (auto amount = platform::scalarText(platform::field(entry, "revenue"))) {
            revenue = ", revenue " + *amount + " " + platform::textForm(platform::field(entry, "currency"));
        }
        say("journal", name + " (token " + token + revenue + ")");
    }
}

int runApplication(const Options& options) {
    if (options.window) return runWindow(options);
    captureSDKLog();
    prepareSandbox(options);
    say("game", "app sandbox " + platform::AppSandbox::home());
    applicationDidFinishLaunching();
    bool ok = initialise(options);
    corvane::SDKEntry::shared().startLog();
    if (ok) ok = accountTour(options);
    say("game", "attribution journal of this app sandbox:");
    printAttributionJournal();
    say("game", ok ? "tour finished" : "tour stopped early");
    return ok ? 0 : 1;
}

}  // namespace demo
