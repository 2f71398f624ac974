/*
 * Sends finished touches into the application and gives the screen automation its lookups, all in
 * screen points: a touch is a tap or a swipe by its length, a view's frame is lifted from its
 * window to the screen, and a view is pressed by tapping its centre and checking what hit testing
 * reached.
 */
#include "sdk/engine/touch_delivery.h"

#include "platform/uikit/application.h"
#include "platform/uikit/control.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

#include <cmath>

namespace corvane::engine {

std::shared_ptr<uikit::View> deliverTouch(uikit::Point began, uikit::Point ended) {
    auto& app = uikit::Application::shared();
    const double dx = ended.x - began.x;
    const double dy = ended.y - began.y;
    // A touch from (0,0) to (3,4) moves 5 points and taps at (3,4); to (6,8) it moves 10, which is
    // a swipe of (6,8).
    if (std::hypot(dx, dy) < kTapSlop) return app.tapAt(ended);
    return app.swipeAt(began, dx, dy);
}

uikit::Rect screenFrameOf(const uikit::View& view) {
    uikit::Rect inWindow = view.frameInWindow();
    // A view in no window keeps its window-relative frame.
    if (const auto window = view.window()) {
        inWindow = {inWindow.x() + window->frame().x(), inWindow.y() + window->frame().y(), inWindow.width(),
                    inWindow.height()};
    }
    return inWindow;
}

bool takesTouches(const uikit::View& view) {
    if (!view.isUserInteractionEnabled()) return false;
    const auto* control = dynamic_cast<const uikit::Control*>(&view);
    return !control || control->isEnabled();
}

std::shared_ptr<uikit::View> shownWithId(const std::string& id) {
    if (id.empty()) return nullptr;
    return uikit::driver::findView(
        [&](const uikit::View& view) { return view.accessibilityIdentifier() == id && takesTouches(view); });
}

bool tapView(const std::shared_ptr<uikit::View>& view) {
    if (!view) return false;
    const uikit::Point centre = screenFrameOf(*view).center();
    const auto hit = deliverTouch(centre, centre);
    // When hit testing reaches a view in front of it, the answer is false even though a touch was
    // delivered.
    return hit && (hit == view || hit->isDescendantOf(*view));
}

}  // namespace corvane::engine
