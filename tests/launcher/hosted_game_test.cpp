// A game hosted through the public API: registered with CORVANE_GAME's call, found by the launcher as the
// bundle's principal class "CorvaneGame", run in the application main loop, ended by exitApplication with its
// status.
#include "launcher/launch.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/application.h"
#include "support/app_test.h"

#include <Corvane/GameFramework.h>

#include <cstdio>
#include <filesystem>

namespace {

// Ends the app with status 7 after three frames when the launch went as a device would do it; with another
// status, and a line saying why, at the first thing that did not.
class ScriptedGame : public corvane::HostedGame {
  public:
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments) override {
        launched_ = true;
        if (arguments != std::vector<std::string>{"--server", "https://x"}) quit(3, "the arguments changed");
        if (!uikit::Application::shared().keyWindow()) quit(4, "no key window to present panels on");
    }
    void update() override {
        if (!launched_) return;  // frames may run before the launch task
        if (++frames_ == 3) quit(7, "three frames");
    }
    void applicationWillTerminate() override {
        std::fprintf(stderr, "terminating after %d frames\n", frames_);
    }

  private:
    static void quit(int status, const char* why) {
        std::fprintf(stderr, "%s\n", why);
        corvane::exitApplication(status);
    }
    bool launched_ = false;
    int frames_ = 0;
};

// The log's lines on standard error, where the death test reads them.
class StandardErrorSink : public platform::LogSink {
  public:
    void write(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }
};

std::string makeHostedApp(const std::string& root) {
    std::string framework = root + "/Game.app/Frameworks/UnityFramework.framework";
    std::filesystem::create_directories(framework);
    // Any loadable library stands in for the game's file: the game registered itself in this process already.
    std::filesystem::create_symlink(FAKE_ENGINE_PATH, framework + "/UnityFramework");
    platform::Value info = {{"CFBundleExecutable", "UnityFramework"}, {"NSPrincipalClass", "CorvaneGame"}};
    platform::AppSandbox::writeFileAtomically(framework + "/Info.plist", platform::xmlPropertyList(info));
    return root + "/Game.app";
}

}  // namespace

TEST(HostedGame, LaunchesWithTheArgumentsAndAKeyWindowRunsFramesAndExitsWithTheGamesStatus) {
    corvane::testing::TempDir dir;
    std::string app = makeHostedApp(dir.path());
    corvane::registerGame([] { return std::make_shared<ScriptedGame>(); });
    char arg0[] = "Game", arg1[] = "--server", arg2[] = "https://x";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    EXPECT_EXIT(launcher::launch(3, argv, app, nullptr), ::testing::ExitedWithCode(7),
                "three frames\nterminating after 3 frames");
}

TEST(HostedGame, AFrameworkWithoutAGameEndsTheAppWithAReason) {
    corvane::testing::TempDir dir;
    std::string app = makeHostedApp(dir.path());
    corvane::registerGame(nullptr);
    platform::setLogSink(std::make_shared<StandardErrorSink>());
    char arg0[] = "Game";
    char* argv[] = {arg0, nullptr};
    EXPECT_EXIT(launcher::launch(1, argv, app, nullptr), ::testing::ExitedWithCode(1), "registered no game");
}

// --window picks the registered window main loop, handed the game; without one the app ends at once with a
// reason instead of running headless.
TEST(HostedGame, WindowFlagRunsTheRegisteredWindowLoopOrEndsWithAReasonWithoutOne) {
    corvane::testing::TempDir dir;
    std::string app = makeHostedApp(dir.path());
    corvane::registerGame([] { return std::make_shared<ScriptedGame>(); });
    platform::setLogSink(std::make_shared<StandardErrorSink>());
    char arg0[] = "Game", arg1[] = "--window";
    char* argv[] = {arg0, arg1, nullptr};

    corvane::registerWindowMainLoop([](corvane::HostedGame& game) {
        std::fprintf(stderr, "window loop for a %s game\n",
                     dynamic_cast<ScriptedGame*>(&game) ? "scripted" : "foreign");
        return 5;
    });
    EXPECT_EXIT(launcher::launch(2, argv, app, nullptr), ::testing::ExitedWithCode(5),
                "window loop for a scripted game");

    corvane::registerWindowMainLoop(nullptr);
    EXPECT_EXIT(launcher::launch(2, argv, app, nullptr), ::testing::ExitedWithCode(2),
                "--window needs the window host");
}
