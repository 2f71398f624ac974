/*
 * Sets up one process-wide SDK environment per Stage and drives it. The constructor makes a
 * temporary home directory and points the main bundle and sandbox at the app directory and that
 * home. It then overrides the device profile, sets the interface orientation, puts the main run
 * loop on virtual time and creates the key window with a backdrop. States use the run-loop helpers
 * and keychain setters; clear removes what the SDK put up, and capture renders the screen to PNG.
 * The destructor clears, drops the window and icon server, and deletes the home directory.
 */
#include "tools/gallery/stage.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/progress_hud.h"
#include "platform/uikit/render/fonts.h"
#include "platform/uikit/render/renderer.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/core/keychain_store.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/sdk_utils.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace gallery {
namespace {

// mkdtemp fills in the XXXXXX in place and creates the directory; an empty string signals failure.
std::string makeTempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-gallery-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The game under the panels: a sky over green hills, enough to show the mask dimming it.
void addBackdrop(uikit::View& root) {
    const uikit::Rect b = root.bounds();
    auto sky = std::make_shared<uikit::GradientLayer>();
    sky->colors = {uikit::Color::rgb255(86, 160, 230), uikit::Color::rgb255(190, 226, 250)};
    sky->frame = b;
    root.layer().addSublayer(sky);
    // The ground covers the bottom 28% of the root's bounds. For bounds 896 high it starts at y
    // 645.12 and is 250.88 high.
    auto ground =
        std::make_shared<uikit::View>(uikit::Rect{0, b.height() * 0.72, b.width(), b.height() * 0.28});
    ground->setBackgroundColor(uikit::Color::rgb255(92, 170, 84));
    root.addSubview(ground);
    auto sun = std::make_shared<uikit::View>(uikit::Rect{b.width() * 0.72, b.height() * 0.08, 64, 64});
    sun->setBackgroundColor(uikit::Color::rgb255(255, 214, 90));
    sun->layer().cornerRadius = 32;
    root.addSubview(sun);
}

}  // namespace

Stage::Stage(const ScreenSpec& screen, const LanguageSpec& language, const std::string& appDir)
    : screen_(screen), language_(language) {
    home_ = makeTempHome();
    // Without a home directory or the resource bundle, the stage stays not ready and no global
    // setting is changed. A home that was created is still removed by the destructor.
    if (home_.empty() || !platform::AppSandbox::isDirectory(appDir + "/VeskelImage.bundle")) {
        std::cerr << "gallery: no resource bundle in " << appDir << " (build the corvane_resources target)\n";
        return;
    }
    platform::Bundle::setMainBundlePath(appDir);
    platform::AppSandbox::setHome(home_);
    // The profile keeps the screen upright; the interface orientation turns it.
    const bool landscape = screen.width > screen.height;
    // Width is the shorter side and height the longer. iphone-landscape (896 x 414) is reported as
    // 414 x 896 and then gets LandscapeRight.
    platform::DeviceProfile::override({
        {"screen",
         {{"width", std::min(screen.width, screen.height)},
          {"height", std::max(screen.width, screen.height)}}},
        {"idiom", screen.pad ? "pad" : "phone"},
        {"preferredLanguages", platform::Value::array({language.preferred})},
        {"systemVersion", "16.4"},
    });
    uikit::Screen::setInterfaceOrientation(landscape ? uikit::InterfaceOrientation::LandscapeRight
                                                     : uikit::InterfaceOrientation::Portrait);
    platform::RunLoop::main().useVirtualTime(true);
    uikit::render::installTextMeasurer();

    host_ = std::make_shared<uikit::ViewController>();
    window_ = std::make_shared<uikit::Window>();
    window_->setRootViewController(host_);
    window_->makeKeyAndVisible();
    addBackdrop(*host_->view());
    settle();
    ready_ = true;
}

Stage::~Stage() {
    // clear runs while host_ and the window still exist, since it dismisses from host_.
    clear();
    window_.reset();
    iconServer_.reset();
    if (!home_.empty()) platform::AppSandbox::removeItem(home_);
}

void Stage::settle() {
    // Gives the driver up to 10 seconds on the loop's clock.
    uikit::driver::settle(platform::seconds(10));
}

void Stage::runFor(double seconds) {
    platform::RunLoop::main().runFor(platform::seconds(seconds));
}

bool Stage::runUntil(const std::function<bool()>& done, double seconds) {
    return platform::RunLoop::main().runUntil(done, platform::seconds(seconds));
}

void Stage::storeUser(const platform::Value& user) {
    // A value without entries, such as Value(), deletes the record, so panels see nobody logged
    // in.
    if (platform::hasEntries(user)) {
        corvane::KeychainStore::saveObject(corvane::kUserInforKey, user);
    } else {
        corvane::KeychainStore::removeObject(corvane::kUserInforKey);
    }
}

void Stage::storeConfig(const platform::Value& config) {
    corvane::KeychainStore::saveObject(corvane::kConfigInforKey, config);
}

std::string Stage::iconUrl() {
    // The server and its icon are created on first call and reused by later states in the same
    // process.
    if (!iconServer_) iconServer_ = std::make_unique<IconServer>(drawGameIcon());
    return iconServer_->iconUrl();
}

void Stage::clear() {
    // A stage whose constructor returned early has no host_ and nothing to clear.
    if (!host_) return;
    corvane::PopupPresenter::dismissAnimated(false, {});
    if (host_->presentedViewController()) host_->dismissViewControllerAnimated(false, {});
    for (const auto& toast : uikit::ToastView::visibleToasts()) toast->dismiss();
    uikit::ProgressHUD::dismiss();
    // When the banner was up, the loop runs 1.1 seconds after hiding it, before the final settle.
    if (corvane::SDKUtils::loadingBannerWindow()) {
        corvane::SDKUtils::hideLoadingBanner();
        runFor(1.1);
    }
    settle();
}

bool Stage::capture(const std::string& path) const {
    // Renders the whole screen at the screen's pixels per point. The 414 x 896-point iphone screen
    // at scale 3 gives 1242 x 2688 pixels.
    return uikit::render::renderScreen(screen_.scale).writePNG(path);
}

}  // namespace gallery
