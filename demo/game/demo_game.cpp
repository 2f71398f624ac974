#include "demo/game/demo_game.h"

#include "Corvane/SDKEntry.h"
#include "demo/game/transcript.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"

#include <cstring>
#include <functional>
#include <optional>

namespace demo {

using corvane::Dictionary;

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
        } else if (flag == "--help" || flag == "-h") {
            error = "usage: Demo [--server URL] [--home DIR] [--reset] [--lang CODE]";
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

}  // namespace

int runApplication(const Options& options) {
    captureSDKLog();
    prepareSandbox(options);
    say("game", "app sandbox " + platform::AppSandbox::home());
    applicationDidFinishLaunching();
    bool ok = initialise(options);
    corvane::SDKEntry::shared().startLog();
    say("game", ok ? "tour finished" : "tour stopped early");
    return ok ? 0 : 1;
}

}  // namespace demo
