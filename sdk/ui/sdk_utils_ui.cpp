// The user-interface helpers of SDKUtils: the loading banner that the purchase manager shows while the store
// works, and the left-to-right gradient of the user-center rows.
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/window.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane {
namespace {

// The banner is up exactly while this holds a window; replacing it releases the old one.
std::shared_ptr<uikit::Window>& bannerWindow() {
    static auto* window = new std::shared_ptr<uikit::Window>();
    return *window;
}

}  // namespace

void SDKUtils::showLoadingBanner(const std::string& message) {
    const uikit::Rect screen = uikit::Screen::mainBounds();
    auto window = std::make_shared<uikit::Window>(uikit::Rect{0, 0, screen.width(), screen.height()});
    window->setBackgroundColor(uikit::Color::black().withAlpha(0.5));
    window->setWindowLevel(uikit::WindowLevelStatusBar);
    window->setAccessibilityIdentifier("loading.banner");
    window->setHidden(false);
    bannerWindow() = window;

    const auto font = uikit::Font::systemFont(13);
    auto button = std::make_shared<uikit::Button>(window->bounds());
    button->setTitle(message);
    button->titleLabel()->setFont(font);
    window->addSubview(button);

    if (platform::DeviceProfile::systemVersionAtLeast(13)) {
        // Left of the centred text: half the screen less the text's width.
        const double textWidth = uikit::measureText(message, font).width;
        auto spinner =
            std::make_shared<uikit::ActivityIndicatorView>(uikit::ActivityIndicatorView::Style::Medium);
        spinner->startAnimating();
        spinner->setCenter({(screen.width() - 2 * textWidth) / 2, window->bounds().height() / 2});
        window->addSubview(spinner);
    }
}

void SDKUtils::showLoadingBannerFor(const std::string& message, int seconds) {
    showLoadingBanner(message);
    platform::dispatchAfter(platform::seconds(seconds), platform::Queue::mainQueue(),
                            [] { hideLoadingBanner(); });
}

void SDKUtils::hideLoadingBanner() {
    platform::dispatchAfter(platform::seconds(1), platform::Queue::mainQueue(),
                            [] { bannerWindow().reset(); });
}

std::shared_ptr<uikit::Window> SDKUtils::loadingBannerWindow() {
    return bannerWindow();
}

std::shared_ptr<uikit::GradientLayer> SDKUtils::gradientLayer(const std::vector<uikit::Color>& colors,
                                                              uikit::Size size) {
    auto layer = std::make_shared<uikit::GradientLayer>();
    layer->colors = colors;
    layer->locations = {0, 1};
    layer->startPoint = {0, 0};
    layer->endPoint = {1, 0};
    layer->frame = {0, 0, size.width, size.height};
    return layer;
}

}  // namespace corvane
