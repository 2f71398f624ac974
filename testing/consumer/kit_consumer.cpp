// The smallest studio test on the installed kit: a fresh app, the sandbox server in the process, a guest
// login through the SDK's own panel, and the account the server holds. Exits 0 when all holds, else 1 with
// the reasons.
#include <Corvane/Corvane.h>
#include <Corvane/Testing/Testing.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace corvane::testing;

int failures = 0;

// Records a failed check on standard error and counts it rather than stopping, so one run reports
// every failed check; main turns the count into the exit status.
void expect(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

class Game : public corvane::PlatformDelegate {
  public:
    std::string uid;
    void loginFinished(const corvane::Dictionary& user, bool) override {
        // The uid may come as a string or as another JSON value; a non-string one is kept as its
        // JSON text, so a numeric uid 42 becomes "42".
        if (user.contains("uid"))
            uid = user["uid"].is_string() ? user["uid"].get<std::string>() : user["uid"].dump();
    }
};

}  // namespace

int main() {
    TestApp app;
    SandboxServer server(app.serverSettings());
    if (!server.start()) {
        std::fprintf(stderr, "FAILED: the sandbox server did not start\n");
        for (const auto& line : server.requestLog()) std::fprintf(stderr, "  %s\n", line.c_str());
        return 1;
    }

    auto game = std::make_shared<Game>();
    // The delegate is set before launch and init so that the login result reaches this Game.
    corvane::SDKManager::shared().delegate = game;
    corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "kit2adjust7token");
    bool initialised = false;
    corvane::SDKEntry::shared().initSDK(
        "2001", "1001", server.url(),
        [&](const corvane::Dictionary&, bool ok, const corvane::Error&) { initialised = ok; });
    expect(MainLoop::runUntil([&] { return initialised; }), "initSDK succeeds against the in-process server");

    corvane::SDKManager::shared().showLogin();
    // The condition taps only once the guest entry is shown, and the loop ends only when a tap
    // lands, so a tap tried while the panel is still coming in is retried on a later turn.
    expect(MainLoop::runUntil([] {
               return corvane::ScreenAutomation::isShown("menu.guest") &&
                      corvane::ScreenAutomation::tap("menu.guest");
           }),
           "the first-login panel offers the guest entry");
    expect(MainLoop::runUntil([&] { return !game->uid.empty(); }), "the guest login reaches the game");

    const auto accounts = server.accounts();
    expect(accounts.size() == 1,
           "the server holds one account (it holds " + std::to_string(accounts.size()) + ")");
    // Guarded so that an empty account list reports only the count failure instead of reading past
    // the end.
    if (!accounts.empty()) expect(accounts[0].uid == game->uid, "the game's uid is the server's account");

    if (failures == 0) std::printf("kit consumer: guest %s is the server's account\n", game->uid.c_str());
    return failures == 0 ? 0 : 1;
}
