// The test harness: every test gets a fresh app sandbox (home with Documents and Library, a main bundle with
// an Info.plist and the resource bundle), the main run loop on virtual time and a capturing system log.
//
//   class KeychainTest : public corvane::testing::AppTest {};
//   TEST_F(KeychainTest, SavesAndLoads) { ... runUntil([&] { return done; }); ... }
//
// SDK singletons live for the whole process; ctest runs every test case in a process of its own.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/values.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace uikit {
class ViewController;
class Window;
}  // namespace uikit

namespace corvane::testing {

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& home() const { return home_; }
    const std::string& bundlePath() const { return bundle_; }

    // Changes one key of the app's Info.plist (null removes it); the main bundle re-reads it.
    void setInfo(const std::string& key, const platform::Value& value);

    // The default Info.plist of the test app: bundle id "com.corvane.tests", version "1.0.0", "Game_ID",
    // "Pkg_ID", the Facebook and Firebase settings.
    static platform::Value defaultInfo();

    // Merges keys into the device profile.
    void setDevice(const platform::Value& keys);

    // Runs the main loop (virtual time) until the condition holds or the limit passes on the loop's clock.
    bool runUntil(const std::function<bool()>& done, platform::Duration limit = platform::seconds(60));
    void runFor(platform::Duration span);

    platform::CapturingLogSink& log() { return *log_; }

    // Shows the game's key window with an empty root controller, over which the SDK presents its panels,
    // sheets and alerts, and lets its appearance settle. The harness keeps the window for the test's life.
    std::shared_ptr<uikit::ViewController> showGameWindow();
    const std::shared_ptr<uikit::Window>& gameWindow() const { return gameWindow_; }

    // Simulates an app restart for the stored state: closes the keychain database and forgets cached
    // defaults.
    void restartStorage();

  private:
    void writeInfo();
    std::string root_;
    std::string home_;
    std::string bundle_;
    platform::Value info_;
    std::shared_ptr<platform::CapturingLogSink> log_;
    std::shared_ptr<uikit::Window> gameWindow_;
};

// What the publisher's server knows of the test app, as a patch of the sandbox server's settings: its bundle
// id and the prices of the products the tests sell. A studio tells its own server the same of its game.
inline constexpr const char* kTestAppServerSettings = R"({"orders": {"bundle_id": "com.corvane.tests",
  "products": {"gem.100": 99, "gem.500": 499, "pass.season": 999}}})";

// A temporary folder removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace corvane::testing
