// GameFramework: a game that Corvane hosts. The app's executable is Corvane's launcher; the game is its
// engine framework, Frameworks/UnityFramework.framework/UnityFramework of the app bundle, a shared library
// the installed CMake function corvane_add_app(...) builds and lays out with the SDK, the resource bundle and
// the app's Info.plist (see the README). The launcher opens that framework and runs the application's main
// loop; the game's code starts from its HostedGame object:
//
//   class MyGame : public corvane::HostedGame {
//       void applicationDidFinishLaunching(const std::vector<std::string>& arguments) override {
//           corvane::SDKEntry::shared().appDidLaunch({}, corvane::Dictionary::object(), "adjust-token");
//           corvane::SDKEntry::shared().initSDK("2001", "1001", "https://...", ...);
//       }
//   };
//   CORVANE_GAME(MyGame)
//
// Everything here runs on the main thread (the process's initial thread), as every SDK call and answer does.
#pragma once

#include "Corvane/Export.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class CORVANE_API HostedGame {
  public:
    virtual ~HostedGame();

    // The application has launched and its main loop runs: the place for SDKEntry's appDidLaunch and initSDK.
    // `arguments` are the process's arguments after the program name, unchanged.
    virtual void applicationDidFinishLaunching(const std::vector<std::string>& arguments) = 0;

    // Once per frame of the main loop (60 a second without a window), between the SDK's work: the game's own
    // step. The SDK's answers arrive through their callbacks in between, never during it.
    virtual void update() {}

    // Runs the application's main loop until exitApplication(...) and answers the exit status. The default
    // runs the SDK's loop without a window, calling update() every frame. When the app was started with
    // --window it runs the registered window main loop instead (see registerWindowMainLoop): a desktop window
    // that shows the game's frame with the SDK's panels over it, forwards the player's input and calls
    // update() every frame; --window with no window main loop registered ends the app at once with status 2
    // and a log line. A game with a loop of its own overrides this and calls the SDK's pump (FramePump) every
    // frame.
    virtual int runMainLoop();

    // The main loop has ended; the process exits with its status once this returns.
    virtual void applicationWillTerminate() {}
};

using GameFactory = std::function<std::shared_ptr<HostedGame>()>;

// Makes `factory` the game of this process's engine framework. Called once, as the framework is loaded (use
// CORVANE_GAME); a second call replaces the first. The launcher asks for the game only when the app runs.
void CORVANE_API registerGame(GameFactory factory);

// A main loop that shows the app in a desktop window, for HostedGame::runMainLoop with --window. The window
// host (Corvane::WindowHost, CorvaneWindow/HostedWindow.h) has one; corvane_add_app(... WINDOW) registers it
// in the game's framework as the framework is loaded. A second call replaces the first; an empty function
// removes it.
using WindowMainLoop = std::function<int(HostedGame& game)>;
void CORVANE_API registerWindowMainLoop(WindowMainLoop loop);

// Ends the application's main loop (HostedGame::runMainLoop returns `status`). Safe to call from any thread.
void CORVANE_API exitApplication(int status);

// Whether exitApplication(...) was called, and with which status: for a window host's own loop.
bool CORVANE_API exitRequested(int* status = nullptr);

// The SDK's main loop without a window, until exitApplication(...): it runs the SDK's work as it falls due
// and calls `frame` (when given) 60 times a second. What HostedGame::runMainLoop does by default, with the
// game's update().
int CORVANE_API runHeadlessMainLoop(const std::function<void()>& frame = {});

// The launcher's main(): opens the app bundle's engine framework, hands it the executable's header and runs
// the application. A game never calls it; the installed launcher program does.
int CORVANE_API launchApp(int argc, char** argv, const void* executableHeader);

}  // namespace corvane

// Registers GameClass (default-constructible, derived from corvane::HostedGame) as the framework's game when
// the framework is loaded. Use once, in one source file of the framework.
#define CORVANE_GAME(GameClass)                                                                        \
    namespace {                                                                                        \
    [[maybe_unused]] const bool corvaneGameRegistered = [] {                                           \
        ::corvane::registerGame(                                                                       \
            []() -> std::shared_ptr<::corvane::HostedGame> { return std::make_shared<GameClass>(); }); \
        return true;                                                                                   \
    }();                                                                                               \
    }
