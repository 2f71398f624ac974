#include "game/demo_game.h"

#include "game/game_delegate.h"
#include "game/player.h"
#include "game/transcript.h"

#include <Corvane/Corvane.h>

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/values.h"
#include "window/window_mode.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace demo {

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
        } else if (flag == "--json") {
            options.json = true;
        } else if (flag == "--window" || flag == "--autoplay") {
            (flag == "--window" ? options.window : options.autoplay) = true;
        } else if (flag == "--screenshot") {
            if (!value(options.screenshot)) return false;
        } else if (flag == "--help" || flag == "-h") {
            error =
                "usage: Demo [--server URL] [--home DIR] [--reset] [--lang CODE] [--json]"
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

namespace fs = std::filesystem;

// The file that marks a folder as a home the demo made: only such a folder may be deleted by --reset.
constexpr const char* kHomeMarker = ".corvane-demo-home";

bool madeByDemo(const std::string& home) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(fs::path(home) / kHomeMarker, ec));
}

// True when the folder is missing, or holds nothing but the app's standard folders, empty, as the app sandbox
// creates them: a folder nobody has put anything into.
bool isUntouched(const std::string& home) {
    std::error_code ec;
    const auto status = fs::symlink_status(home, ec);
    if (!fs::exists(status)) return true;
    if (!fs::is_directory(status)) return false;
    for (auto it = fs::recursive_directory_iterator(home, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string inside = it->path().lexically_relative(home).generic_string();
        const bool standard = inside == "Documents" || inside == "Library" || inside == "Library/Preferences";
        if (!standard || it->is_symlink() || !it->is_directory()) return false;
    }
    return !ec;
}

}  // namespace

bool prepareHome(const Options& options, std::string& error) {
    const std::string home = options.home.empty() ? platform::AppSandbox::home() : options.home;
    if (options.reset) {
        if (madeByDemo(home)) {
            platform::AppSandbox::removeItem(home);
        } else if (!isUntouched(home)) {
            error = "Demo: --reset refused: " + home + " is not a home the demo made (it holds no " +
                    kHomeMarker + " file), so nothing in it was deleted. Choose another --home, or remove " +
                    "that folder yourself.";
            return false;
        }
    }
    const bool claim = isUntouched(home);
    platform::AppSandbox::setHome(home);
    if (claim) {
        platform::AppSandbox::writeFileAtomically(
            home + "/" + kHomeMarker,
            "A home folder made by the Corvane demo; Demo --reset may delete it.\n");
    }
    return true;
}

namespace {

using corvane::Dictionary;

bool prepareSandbox(const Options& options) {
    std::string error;
    if (!prepareHome(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!options.lang.empty()) {
        platform::DeviceProfile::override({{"preferredLanguages", platform::Value::array({options.lang})}});
    }
    return true;
}

std::string infoText(const char* key, const char* fallback) {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey(key))
        .value_or(fallback);
}

// The outcome of one step of the tour: passed, or failed with the reason the transcript gives.
struct StepResult {
    bool passed = true;
    std::string reason;

    static StepResult pass() { return {}; }
    static StepResult fail(std::string reason) { return {false, std::move(reason)}; }
};

struct Step {
    std::string name;
    std::function<StepResult()> run;
};

// The game and its player for one run of the tour.
class Tour {
  public:
    explicit Tour(const Options& options) : options_(options), player_(options.server, options.stepTimeout) {}

    int run() {
        applicationDidFinishLaunching();
        if (!runSteps(
                {{"initialise", [this] { return initialise(); }}, {"login", [this] { return login(); }}})) {
            return 1;
        }
        // A first run plays the whole tour; a later run (a user stored by an earlier one) shows the silent
        // login.
        if (!loggedInSilently_ && !runSteps({
                                      {"purchase", [this] { return purchase(); }},
                                      {"user center switch", [this] { return switchInUserCenter(); }},
                                      {"share", [this] { return share(); }},
                                      {"customer service", [this] { return customerService(); }},
                                      {"privacy page", [this] { return privacyPage(); }},
                                      {"logout", [this] { return logout(); }},
                                      {"login after logout", [this] { return loginAfterLogout(); }},
                                  })) {
            return 1;
        }
        say("game", loggedInSilently_
                        ? "tour finished"
                        : "tour finished; run the demo again with the same home folder for a silent login");
        return 0;
    }

  private:
    // Runs the steps in order; the first that fails ends the tour, named with its reason.
    bool runSteps(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            record("step", {{"name", step.name}, {"status", "started"}});
            StepResult result = step.run();
            player_.lookAtScreen();
            player_.reportAttributionEvents(configuration_);
            if (!result.passed) {
                record("step", {{"name", step.name}, {"status", "failed"}, {"reason", result.reason}});
                return false;
            }
            record("step", {{"name", step.name}, {"status", "passed"}});
        }
        return true;
    }

    // The app delegate's did-finish-launching: the SDK's launch hook comes first.
    void applicationDidFinishLaunching() {
        std::string adjustToken = infoText("DemoAdjustToken", "demo-adjust-token");
        say("game", "appDidLaunch (attribution app token " + adjustToken + ")");
        corvane::SDKEntry::shared().appDidLaunch(std::any(), Dictionary::object(), adjustToken);
        corvane::SDKManager::shared().delegate = game_;
        player_.showGameScreen();
    }

    StepResult initialise() {
        std::string customer = infoText("Pkg_ID", "2001");
        std::string gameId = infoText("Game_ID", "1001");
        say("game", "initSDK customer " + customer + ", game " + gameId + ", server " + options_.server);
        std::optional<bool> result;
        corvane::SDKEntry::shared().initSDK(
            customer, gameId, options_.server, [&](const Dictionary& config, bool ok) {
                record("callback", {{"name", "initSDK"}, {"success", ok}, {"keys", keysOf(config)}});
                configuration_ = config;
                result = ok;
            });
        if (!player_.waitFor([&] { return result.has_value(); }))
            return StepResult::fail("no answer from initSDK");
        corvane::SDKEntry::shared().initLog();
        corvane::SDKEntry::shared().startLog();
        return *result ? StepResult::pass() : StepResult::fail("activation failed");
    }

    // A stored account logs in silently; with none the first-login panel opens, and the player takes a guest
    // account and binds an e-mail address to it in the form that follows.
    StepResult login() {
        say("game", "showLogin");
        const std::size_t before = game_->count("loginFinished");
        corvane::SDKManager::shared().showLogin();
        if (!player_.waitFor(
                [&] { return game_->count("loginFinished") > before || player_.panelIsShown(); })) {
            return StepResult::fail("showLogin neither logged in nor opened the login panel");
        }
        if (game_->count("loginFinished") > before) {
            loggedInSilently_ = true;
            say("game", "logged in silently as " + describeUser(game_->last("loginFinished")));
            return StepResult::pass();
        }
        if (!player_.tapEntry("menu.guest"))
            return StepResult::fail("the first-login panel has no guest entry");
        if (!player_.waitFor([&] { return game_->count("loginFinished") > before; })) {
            return StepResult::fail("the guest login did not reach the game");
        }
        const std::string uid = platform::textForm(platform::field(game_->last("loginFinished"), "uid"));
        address_ = "player" + uid + "@demo.corvane.dev";
        if (!player_.waitFor([&] { return player_.shows("form.account"); })) {
            return StepResult::fail("no e-mail bind form after the guest login");
        }
        say("game", "the player binds " + address_ + " to the guest account");
        return submitEmailForm(address_, "bindFinished");
    }

    // The e-mail form on screen: address, a code from the mailbox, confirm; passes when the game heard
    // `callback`.
    StepResult submitEmailForm(const std::string& address, const std::string& callback) {
        if (!player_.typeInto("form.account", address))
            return StepResult::fail("the form has no address field");
        if (!player_.tapControl("form.getCode")) return StepResult::fail("the form has no get-code button");
        // The code reaches the mailbox once the server answered the request.
        std::optional<std::string> code;
        for (int attempt = 0; attempt < 40 && !code; ++attempt) {
            if (!(code = player_.readCode(address))) player_.pause(0.25);
        }
        if (!code) return StepResult::fail("no verification code for " + address + " in the mailbox");
        if (!player_.typeInto("form.code", *code)) return StepResult::fail("the form has no code field");
        const std::size_t before = game_->count(callback);
        if (!player_.tapControl("form.confirm")) return StepResult::fail("the form has no confirm button");
        // A switch that would lose the current account asks first; the player confirms.
        for (int questions = 0; questions < 2; ++questions) {
            if (!player_.waitFor([&] { return game_->count(callback) > before || player_.alertShown(); }))
                break;
            if (game_->count(callback) > before) return StepResult::pass();
            player_.confirmAlert();
        }
        if (game_->count(callback) == before)
            return StepResult::fail("the game heard no " + callback + " for " + address);
        return StepResult::pass();
    }

    // The player buys a chest of gems from the demo's store catalog: the store takes the payment, the
    // publisher's server checks the receipt and credits the order, and the SDK tells the game and reports the
    // revenue to the attribution service once.
    StepResult purchase() {
        const corvane::PayOrder order = gemsOrder();
        say("game", "pay for " + *order.productid + " (" + *order.money + " USD)");
        const std::size_t before = game_->count("payFinished");
        const std::size_t eventsBefore = player_.attributionEventCount();
        corvane::SDKManager::shared().pay(order);
        if (!player_.waitFor([&] { return game_->count("payFinished") > before; }))
            return StepResult::fail("no payFinished for " + *order.productid);
        // A credit and its confirmation both carry the server's answer marked "Code" "6"; every other
        // outcome (cancelled, refused, no product, no order) carries no such mark.
        const corvane::Dictionary result = game_->last("payFinished");
        if (platform::textForm(platform::field(result, "Code")) != "6")
            return StepResult::fail("payFinished without Code 6: the purchase was not credited");
        const auto revenueEvents = [&] {
            std::map<std::string, int> counts;
            for (const auto& name : player_.attributionEventNames(configuration_, eventsBefore))
                ++counts[name];
            return counts;
        };
        player_.waitFor([&] {
            auto counts = revenueEvents();
            return counts["Times_Purchase"] > 0 && counts["Purchase_Unique"] > 0;
        });
        for (const char* name : {"Times_Purchase", "Purchase_Unique"}) {
            const int times = revenueEvents()[name];
            if (times != 1) {
                return StepResult::fail(std::string("the attribution service got ") + name + " " +
                                        std::to_string(times) + " times for one credit");
            }
        }
        return StepResult::pass();
    }

    // What the game sells in the demo: 550 gems for the player's role (the price of the store catalog).
    static corvane::PayOrder gemsOrder() {
        corvane::PayOrder order;
        order.sid = "s1";
        order.roleid = "42";
        order.rolename = "Ayla & Co";
        order.vip = "3";
        order.productid = "com.corvane.demo.gems550";
        order.productname = "550 Gems";
        order.productdesc = "A chest of gems";
        order.money = "4.99";
        order.attach = "role 42: chest of gems";
        return order;
    }

    // The user center: switch to another account by e-mail.
    StepResult switchInUserCenter() {
        say("game", "showUserCenter for role 42");
        corvane::SDKManager::shared().showUserCenter(role());
        if (!player_.waitFor([&] { return player_.panelIsShown(); }))
            return StepResult::fail("no user center");
        if (!player_.tapEntry("menu.switch")) return StepResult::fail("the user center has no switch entry");
        if (!player_.tapEntry("menu.email")) return StepResult::fail("the switch panel has no e-mail entry");
        if (!player_.waitFor([&] { return player_.shows("form.account"); }))
            return StepResult::fail("no e-mail form");
        otherAddress_ = "friend-" + address_;
        const std::size_t logouts = game_->count("logoutFinished");
        StepResult result = submitEmailForm(otherAddress_, "loginFinished");
        if (!result.passed) return result;
        if (game_->count("logoutFinished") != logouts + 1)
            return StepResult::fail("the switch sent no logoutFinished");
        return StepResult::pass();
    }

    // After logout the first-login panel opens again; the player logs in with the e-mail address.
    StepResult loginAfterLogout() {
        say("game", "showLogin after logout");
        corvane::SDKManager::shared().showLogin();
        if (!player_.waitFor([&] { return player_.panelIsShown(); })) {
            return StepResult::fail("showLogin after logout opened no panel");
        }
        if (!player_.tapEntry("menu.email"))
            return StepResult::fail("the first-login panel has no e-mail entry");
        if (!player_.waitFor([&] { return player_.shows("form.account"); }))
            return StepResult::fail("no e-mail form");
        return submitEmailForm(otherAddress_, "loginFinished");
    }

    StepResult share() {
        say("game", "shareToFacebook");
        const std::size_t before = game_->count("shareFinished");
        corvane::SDKManager::shared().shareToFacebook();
        if (!player_.waitFor([&] { return game_->count("shareFinished") > before; })) {
            return StepResult::fail("no shareFinished");
        }
        return StepResult::pass();
    }

    // The player's role; the game does not know the role's sex.
    static corvane::RoleInfo role() {
        corvane::RoleInfo role;
        role.sid = "s1";
        role.serverName = "Dawn";
        role.roleid = "42";
        role.rolename = "Ayla & Co";
        role.vip = "3";
        return role;
    }

    StepResult customerService() {
        say("game", "openCustomerService for role 42 (no sex given)");
        corvane::SDKManager::shared().openCustomerService(role());
        auto page = player_.waitForPage();
        if (!page) return StepResult::fail("the customer-service page did not open");
        if (page->find("roleId=42") == std::string::npos ||
            page->find("roleName=Ayla%20%26%20Co") == std::string::npos ||
            page->find("sex=") != std::string::npos) {
            return StepResult::fail("the customer-service page lacks the role: " + *page);
        }
        return player_.closePage() ? StepResult::pass() : StepResult::fail("the page has no Done button");
    }

    StepResult privacyPage() {
        say("game", "openPrivacyPage");
        corvane::SDKManager::shared().openPrivacyPage();
        if (!player_.waitForPage()) return StepResult::fail("the privacy page did not open");
        return player_.closePage() ? StepResult::pass() : StepResult::fail("the page has no Done button");
    }

    StepResult logout() {
        say("game", "logout");
        const std::size_t before = game_->count("logoutFinished");
        corvane::SDKManager::shared().logout();
        if (game_->count("logoutFinished") == before) return StepResult::fail("no logoutFinished");
        return StepResult::pass();
    }

    static std::vector<std::string> keysOf(const Dictionary& dictionary) {
        std::vector<std::string> keys;
        if (dictionary.is_object()) {
            for (const auto& [key, value] : dictionary.items()) keys.push_back(key);
        }
        return keys;
    }

    const Options& options_;
    std::shared_ptr<GameDelegate> game_ = std::make_shared<GameDelegate>();
    Player player_;
    Dictionary configuration_ = Dictionary::object();
    bool loggedInSilently_ = false;
    std::string address_;       // bound to the guest account
    std::string otherAddress_;  // the account switched to
};

}  // namespace

int runApplication(const Options& options) {
    if (options.window) return runWindow(options);
    setJsonTranscript(options.json);
    captureSDKLog();
    if (!prepareSandbox(options)) return 2;
    say("game", "app sandbox " + platform::AppSandbox::home());
    return Tour(options).run();
}

}  // namespace demo
