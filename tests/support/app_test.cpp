/*
 * Gives each test a fresh temporary root that holds an app home and a main bundle whose Info.plist
 * is written from `info_`. It points the platform's bundle, sandbox, keychain, defaults, device
 * profile, run loop and log at that root. SetUp builds the root and TearDown deletes it. In
 * between, the helpers rewrite the plist, override device keys, drive the main run loop on virtual
 * time, show a game window and reset the stored state.
 */
#include "support/app_test.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

// mkdtemp fills in the `XXXXXX` of the pattern inside the string's own buffer, so `pattern`
// becomes the real path. When creation fails, an empty string comes back, which SetUp rejects and
// the destructors skip.
std::string makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

}  // namespace

TempDir::TempDir() : path_(makeTempDir()) {}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

platform::Value AppTest::defaultInfo() {
    return {
        {"CFBundleIdentifier", "com.corvane.tests"},
        {"CFBundleShortVersionString", "1.0.0"},
        {"CFBundleExecutable", "Demo"},
        {"Game_ID", "1001"},
        {"Pkg_ID", "2001"},
        {"FacebookAppID", "100000000000001"},
        {"FacebookClientToken", "test-client-token"},
        {"FacebookDisplayName", "Corvane Tests"},
    };
}

// The bundle path and home are switched to the new root before the keychain database is closed and
// defaults are synchronized, so the storage resets happen with the new locations already in place.
void AppTest::SetUp() {
    root_ = makeTempDir();
    ASSERT_FALSE(root_.empty());
    home_ = root_ + "/home";
    bundle_ = root_ + "/Test.app";
    fs::create_directories(bundle_);
    std::error_code ec;
    // A failed link is ignored through `ec`, and the bundle then simply lacks the resource folder.
    fs::create_directory_symlink(std::string(CORVANE_BINARY_DIR) + "/Demo.app/VeskelImage.bundle",
                                 bundle_ + "/VeskelImage.bundle", ec);
    info_ = defaultInfo();
    writeInfo();
    platform::Bundle::setMainBundlePath(bundle_);
    platform::AppSandbox::setHome(home_);
    platform::keychain::closeDatabase();
    platform::UserDefaults::standard().synchronize();
    platform::DeviceProfile::reset();
    // From here on, runUntil and runFor measure limits on the loop's virtual clock, not in real
    // seconds.
    platform::RunLoop::main().useVirtualTime(true);
    log_ = std::make_shared<platform::CapturingLogSink>();
    platform::setLogSink(log_);
}

// The log sink is detached and the keychain closed before the root is deleted, so nothing still
// holds files under it.
void AppTest::TearDown() {
    platform::setLogSink(nullptr);
    platform::keychain::closeDatabase();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}

void AppTest::writeInfo() {
    platform::AppSandbox::writeFileAtomically(bundle_ + "/Info.plist", platform::xmlPropertyList(info_));
}

void AppTest::setInfo(const std::string& key, const platform::Value& value) {
    // A null value deletes the key instead of storing null in the plist.
    if (value.is_null()) {
        info_.erase(key);
    } else {
        info_[key] = value;
    }
    writeInfo();
    platform::Bundle::setMainBundlePath(bundle_);  // forgets the parsed Info.plist
    platform::DeviceProfile::reload();
}

void AppTest::setDevice(const platform::Value& keys) {
    platform::DeviceProfile::override(keys);
}

// Returns the loop's own result: true once `done` holds, false if `limit` of virtual time passes
// first.
bool AppTest::runUntil(const std::function<bool()>& done, platform::Duration limit) {
    return platform::RunLoop::main().runUntil(done, limit);
}

void AppTest::runFor(platform::Duration span) {
    platform::RunLoop::main().runFor(span);
}

// The window is stored in `gameWindow_` so it stays alive after this returns, and `settle()` lets
// its presentation finish before the test goes on.
std::shared_ptr<uikit::ViewController> AppTest::showGameWindow() {
    auto root = std::make_shared<uikit::ViewController>();
    gameWindow_ = std::make_shared<uikit::Window>();
    gameWindow_->setRootViewController(root);
    gameWindow_->makeKeyAndVisible();
    uikit::driver::settle();
    return root;
}

void AppTest::restartStorage() {
    platform::keychain::closeDatabase();
    platform::UserDefaults::standard().synchronize();
}

}  // namespace corvane::testing
