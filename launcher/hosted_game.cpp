// The engine framework's side of a Corvane-hosted app. The game's framework registers its HostedGame through
// the public API; this registers the framework's principal class, "CorvaneGame", which answers the launcher's
// four messages and runs the application: the game hears applicationDidFinishLaunching from the main loop it
// then runs.
#include <Corvane/GameFramework.h>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/runtime.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace corvane {

namespace {

// The process's arguments after the program name, kept by the launch for the main loop's choice of window.
std::vector<std::string>& launchArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::mutex& windowLoopMutex() {
    static std::mutex mutex;
    return mutex;
}

WindowMainLoop& registeredWindowLoop() {
    static WindowMainLoop loop;
    return loop;
}

bool launchedWithWindow() {
    const auto& arguments = launchArguments();
    return std::find(arguments.begin(), arguments.end(), "--window") != arguments.end();
}

WindowMainLoop windowLoop() {
    std::lock_guard lock(windowLoopMutex());
    return registeredWindowLoop();
}

}  // namespace

HostedGame::~HostedGame() = default;

int HostedGame::runMainLoop() {
    if (!launchedWithWindow()) return runHeadlessMainLoop([this] { update(); });
    const WindowMainLoop loop = windowLoop();
    if (!loop) {
        // Asked for a window the game cannot show: a studio that forgot WINDOW hears it at once, not a
        // headless app that looks hung.
        platform::systemLog(
            "Corvane: --window needs the window host in the game's framework (corvane_add_app(... WINDOW)); "
            "nothing to show the game in");
        return 2;
    }
    return loop(*this);
}

void registerWindowMainLoop(WindowMainLoop loop) {
    std::lock_guard lock(windowLoopMutex());
    registeredWindowLoop() = std::move(loop);
}

namespace {

namespace rt = platform::runtime;

constexpr const char* kPrincipalClass = "CorvaneGame";

struct Exit {
    std::atomic<bool> requested{false};
    std::atomic<int> status{0};
};

Exit& exitState() {
    static Exit state;
    return state;
}

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

GameFactory& registeredFactory() {
    static GameFactory factory;
    return factory;
}

struct FrameworkState {
    const void* executeHeader = nullptr;
    rt::Id appController;  // set once the application main loop runs
};

FrameworkState& stateOf(const rt::Id& self) {
    return *std::any_cast<std::shared_ptr<FrameworkState>>(self->state);
}

rt::Id sharedInstance(const rt::Class* cls) {
    static rt::Id instance = [cls] {
        auto object = std::make_shared<rt::Object>();
        object->isa = cls;
        object->state = std::make_shared<FrameworkState>();
        return object;
    }();
    return instance;
}

std::shared_ptr<HostedGame> makeGame() {
    std::lock_guard lock(factoryMutex());
    return registeredFactory() ? registeredFactory()() : nullptr;
}

// Without a window on screen the app still has a key window, the game's frame, as an app's main storyboard
// makes it: the SDK presents its panels over its root view controller. (A window host sets the SDK's overlay
// size instead, which makes a key window that lets touches through to the game.) It lives as long as the
// process.
void showHeadlessGameWindow() {
    if (uikit::Application::shared().keyWindow()) return;
    static const auto window = [] {
        auto made = std::make_shared<uikit::Window>();
        made->setRootViewController(std::make_shared<uikit::ViewController>());
        made->makeKeyAndVisible();
        return made;
    }();
    (void)window;
}

int runApplication(const rt::Id& self, int argc, char** argv) {
    stateOf(self).appController = std::make_shared<rt::Object>();
    std::shared_ptr<HostedGame> game = makeGame();
    if (!game) {
        platform::systemLog(
            "Corvane: the engine framework registered no game (CORVANE_GAME); nothing to run");
        return 1;
    }
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    launchArguments() = arguments;
    // Launching finishes from the loop, as on a device: the game's first answers can already arrive then.
    platform::RunLoop::main().post([game, arguments] { game->applicationDidFinishLaunching(arguments); });
    const int status = game->runMainLoop();
    game->applicationWillTerminate();
    return status;
}

const rt::Class* registerFrameworkClass() {
    rt::Class cls;
    cls.name = kPrincipalClass;
    cls.classMethods["getInstance"] = [](const rt::Id& self, const rt::Arguments&) -> std::any {
        return sharedInstance(self->isa);
    };
    cls.instanceMethods["appController"] = [](const rt::Id& self, const rt::Arguments&) -> std::any {
        return stateOf(self).appController;
    };
    cls.instanceMethods["setExecuteHeader:"] = [](const rt::Id& self, const rt::Arguments& args) -> std::any {
        if (!args.empty()) stateOf(self).executeHeader = std::any_cast<const void*>(args[0]);
        return {};
    };
    cls.instanceMethods["runUIApplicationMainWithArgc:argv:"] = [](const rt::Id& self,
                                                                   const rt::Arguments& args) -> std::any {
        int argc = std::any_cast<int>(args.at(0));
        char** argv = std::any_cast<char**>(args.at(1));
        // Like the platform's application main, this never returns: the app ends with its own status.
        std::exit(runApplication(self, argc, argv));
    };
    return rt::registerClass(std::move(cls));
}

}  // namespace

void registerGame(GameFactory factory) {
    // The class is registered with the first game, so a process without a hosted game has no such class.
    static const rt::Class* const frameworkClass = registerFrameworkClass();
    (void)frameworkClass;
    std::lock_guard lock(factoryMutex());
    registeredFactory() = std::move(factory);
}

void exitApplication(int status) {
    exitState().status = status;
    exitState().requested = true;
    platform::RunLoop::main().stop();
}

bool exitRequested(int* status) {
    const bool requested = exitState().requested;
    if (requested && status) *status = exitState().status;
    return requested;
}

int runHeadlessMainLoop(const std::function<void()>& frame) {
    // Without a frame to call the loop sleeps until work or the exit arrives.
    const platform::Duration slice = frame ? platform::seconds(1.0 / 60) : platform::seconds(24 * 3600);
    showHeadlessGameWindow();
    int status = 0;
    while (!exitRequested(&status)) {
        if (frame) frame();
        platform::RunLoop::main().runUntil([] { return exitRequested(); }, slice);
    }
    return status;
}

}  // namespace corvane
