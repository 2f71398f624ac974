// A game's native glue, reduced to what this check needs: it sees Corvane only through its public headers and
// links only the SDK library. It exits non-zero, saying why, when the boundary leaks either way.
#include <Corvane/Corvane.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace {

class Game : public corvane::PlatformDelegate {
  public:
    int logouts = 0;
    double granted = 0;
    void logoutFinished() override { ++logouts; }
    void purchaseCredited(const corvane::Credit& credit) override { granted += credit.amount; }
};

// initSDK takes the handler a game has always written and the one that also hears the error.
using TwoArguments = void (*)(const corvane::Dictionary&, bool);
using ThreeArguments = void (*)(const corvane::Dictionary&, bool, const corvane::Error&);
static_assert(std::is_constructible_v<corvane::InitHandler, TwoArguments>);
static_assert(std::is_constructible_v<corvane::InitHandler, ThreeArguments>);
static_assert(!std::is_constructible_v<corvane::InitHandler, void (*)(int)>);

int failures = 0;

void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
}

void* symbol(const char* mangled) {
    return dlsym(RTLD_DEFAULT, mangled);
}

}  // namespace

int main() {
    using namespace corvane;

    // The types a game fills in.
    PayOrder order;
    order.productid = "com.corvane.demo.gems100";
    RoleInfo role;
    role.roleid = "7";
    expect(order.productid && !order.sid && role.roleid && !role.vip,
           "orders and roles start with every field absent");
    expect(static_cast<int>(LoginMethod::Guest) == 11 && static_cast<int>(LoginMethod::GoogleMail) == 111 &&
               static_cast<int>(Entrance::PanelLogin) == 5,
           "login and entrance numbers are the protocol's");

    // The singletons and the weak delegate.
    expect(&SDKManager::shared() == &SDKManager::shared() && &SDKEntry::shared() == &SDKEntry::shared(),
           "one manager and one entry per process");
    auto game = std::make_shared<Game>();
    SDKManager::shared().delegate = game;
    expect(SDKManager::shared().delegate.lock() == game, "the manager holds the game's delegate");
    game.reset();
    expect(SDKManager::shared().delegate.expired(), "the manager does not keep the delegate alive");

    // Errors: stable codes by range, names, descriptions, and the error read back from a result dictionary.
    expect(static_cast<int>(ErrorCode::NotInitialized) == 100 &&
               static_cast<int>(ErrorCode::CannotConnect) == 200 &&
               static_cast<int>(ErrorCode::ServerRefused) == 300 &&
               static_cast<int>(ErrorCode::Cancelled) == 400 &&
               static_cast<int>(ErrorCode::OrderNotCreated) == 500,
           "error codes keep their numbers");
    expect(std::string(toString(ErrorCode::NotLoggedIn)) == "NotLoggedIn" &&
               std::string(toString(static_cast<ErrorCode>(12345))) == "Unknown",
           "error codes have stable names");
    expect(!std::string(describe(ErrorCode::WrongThread)).empty(), "error codes have descriptions");
    expect(isRetrySafe(ErrorCode::CannotConnect) && !isRetrySafe(ErrorCode::CreditNotConfirmed),
           "a paid purchase is never safe to repeat");
    const Error read = errorOf(Dictionary{{"error", {{"code", 103}, {"message", "m"}, {"detail", "d"}}}});
    expect(read.code == ErrorCode::NotLoggedIn && read.detail == "d" && !errorOf(Dictionary::object()),
           "errorOf reads the error of a result");
    expect(toString(read) == "NotLoggedIn (103): m: d", "an error prints as one line");

    // The log hook takes the SDK's lines; removing it gives them back to the default.
    std::string heard;
    LogLevel level = LogLevel::Debug;
    setLogHandler([&](LogLevel l, const std::string&, const std::string& line) {
        heard += line;
        level = l;
    });
    SDKEntry::shared().initLog();
    setLogHandler(nullptr);
    SDKEntry::shared().startLog();
    expect(heard == "init success" && level == LogLevel::Info,
           "the game's log handler hears the SDK's lines");

    // An engine's frame with nothing set up: the pump runs, and the overlay without a size draws nothing.
    const FrameReport frame = FramePump::runFrame();
    expect(!frame.workRemains, "a frame of an idle SDK leaves no work");
    expect(Overlay::update().pixels == nullptr && !Overlay::needsRedraw(),
           "no overlay before its size is set");
    expect(ScreenAutomation::describe().empty(), "nothing of the SDK on screen");

    // What the library lets a game link: the API, and nothing of the SDK's insides.
    expect(symbol("_ZN7corvane10SDKManager6sharedEv") != nullptr, "SDKManager::shared is exported");
    expect(symbol("_ZN7corvane8SDKEntry6sharedEv") != nullptr, "SDKEntry::shared is exported");
    expect(
        symbol("_ZN7corvane9FramePump8runFrameENSt6chrono8durationIlSt5ratioILl1ELl1000000EEEE") != nullptr,
        "FramePump::runFrame is exported");
    expect(symbol("_ZN7corvane6engine11OverlayHost6sharedEv") == nullptr, "the overlay's state stays inside");
    expect(symbol("_ZN7corvane10SDKContext6sharedEv") == nullptr, "SDKContext stays inside the SDK");
    expect(symbol("_ZN7corvane13KeychainStore12removeObjectERKNSt7__cxx1112basic_stringIcSt11char_"
                  "traitsIcESaIcEEE") == nullptr,
           "the keychain store stays inside the SDK");
    expect(symbol("_ZN7corvane10IAPManager6sharedEv") == nullptr,
           "the second purchase path stays inside the SDK");
    expect(symbol("_ZN8platform7RunLoop4mainEv") == nullptr, "the linked-in platform is not exported");
    expect(symbol("_ZN7corvane9launchAppEiPPcPKv") != nullptr, "the launcher's entry is exported");

    if (failures == 0) std::printf("the public API links on its own and hides the SDK's insides\n");
    return failures == 0 ? 0 : 1;
}
