/*
 * Keeps one lazily created HUD window in a function-local static. present() builds the window on
 * first use, and each call then resizes and recentres it for the status and unhides it; dismiss()
 * only hides it, so it is reused. The square is 100 points wide without a status and 140 with one,
 * centred on the main screen bounds.
 */
#include "platform/uikit/progress_hud.h"

#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/window.h"

namespace uikit {
namespace {

struct HudState {
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;
    std::string status;
    int shows = 0;
};

HudState& hud() {
    static HudState state;
    return state;
}

void present(const std::string& status) {
    auto& h = hud();
    // Counted on every present, whether or not the HUD was already visible.
    ++h.shows;
    h.status = status;
    const double side = status.empty() ? 100 : 140;
    const Rect screen = Screen::mainBounds();
    // Example: a 375×667 screen and a status give {117.5, 263.5, 140, 140}.
    const Rect frame{(screen.width() - side) / 2, (screen.height() - side) / 2, side, side};
    if (!h.window) {
        h.window = std::make_shared<Window>(frame);
        h.window->setWindowLevel(WindowLevelAlert + 1);
        h.window->setBackgroundColor(Color::white(0.1, 0.85));
        h.window->layer().cornerRadius = 14;
        h.window->setClipsToBounds(true);
        h.window->setAccessibilityIdentifier("hud");
        auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge);
        spinner->startAnimating();
        h.window->addSubview(spinner);
        h.label = std::make_shared<Label>();
        h.label->setFont(Font::systemFont(14));
        h.label->setTextColor(Color::whiteColor());
        h.label->setTextAlignment(TextAlignment::Center);
        h.window->addSubview(h.label);
    }
    h.window->setFrame(frame);
    // The spinner is the first subview added, so front() finds it. With a status it moves up 14
    // points and the label sits at y = side - 44, which is 96 in a 140 square.
    auto spinner = h.window->subviews().front();
    spinner->setCenter({side / 2, status.empty() ? side / 2 : side / 2 - 14});
    h.label->setText(status);
    h.label->setFrame({8, side - 44, side - 16, 24});
    h.label->setHidden(status.empty());
    h.window->setHidden(false);
}

}  // namespace

void ProgressHUD::show() {
    present("");
}

void ProgressHUD::showWithStatus(const std::string& status) {
    present(status);
}

void ProgressHUD::dismiss() {
    auto& h = hud();
    if (h.window) h.window->setHidden(true);
}

bool ProgressHUD::isVisible() {
    return hud().window && !hud().window->isHidden();
}

// Empty while hidden, even if a status was last shown.
std::string ProgressHUD::status() {
    return isVisible() ? hud().status : std::string();
}

int ProgressHUD::showCount() {
    return hud().shows;
}

std::shared_ptr<Window> ProgressHUD::window() {
    return hud().window;
}

}  // namespace uikit
