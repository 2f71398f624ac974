// A game's native glue, reduced to what this check needs: it sees Corvane only through its public headers and
// links only the SDK library. It exits non-zero, saying why, when the boundary leaks either way.
#include <Corvane/Corvane.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace {

class Game : public corvane::PlatformDelegate {
  public:
    int logouts = 0;
    void logoutFinished() override { ++logouts; }
};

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

    if (failures == 0) std::printf("the public API links on its own and hides the SDK's insides\n");
    return failures == 0 ? 0 : 1;
}
