// The smallest game that integrates Corvane: the app delegate's two calls at launch, a PlatformDelegate that
// the game keeps alive, and the manager's calls. On a device the application main loop then runs and the
// answers arrive on the main thread; this program only shows the shape and checks that everything links.
#include <Corvane/Corvane.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class HelloGame : public corvane::PlatformDelegate {
  public:
    void loginFinished(const corvane::Dictionary& user, bool) override {
        std::printf("logged in as %s\n", user.value("uid", std::string("?")).c_str());
    }
    void logoutFinished() override { std::printf("logged out\n"); }
    void payFinished(const std::string& message, const corvane::Dictionary& result) override {
        bool credited = result.is_object() && result.value("Code", std::string()) == "6";
        std::printf("purchase: %s%s\n", message.c_str(), credited ? " (credited)" : "");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The game owns its delegate; the SDK holds it weakly.
    auto game = std::make_shared<HelloGame>();
    corvane::SDKManager::shared().delegate = game;

    if (argc < 2) {
        std::printf("hello-game links Corvane %s; pass the publisher's activation address to initialise\n",
                    "3.0");
        return 0;
    }
    // From the application delegate's did-finish-launching callback, in this order:
    corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "your-attribution-app-token");
    corvane::SDKEntry::shared().initSDK("2001", "1001", argv[1], [](const corvane::Dictionary&, bool ok) {
        if (ok) corvane::SDKManager::shared().showLogin();
    });
    return 0;
}
