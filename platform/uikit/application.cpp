/*
 * Keeps one process-wide application object: a list of windows held weakly, each stamped with a
 * show-order number, plus the key window, the first responder, the URLs accepted for opening and
 * the lifecycle state. Screen bounds come from the device profile, turned to match an orientation
 * stored in a function-local static. Taps and swipes first run a pending layout pass, then walk
 * the shown windows from front to back, convert the screen point into window coordinates and hit
 * test. Typing and caret calls forward to the first responder. Moving to the background or
 * foreground steps through Inactive while posting notifications and suspends or resumes the main
 * run loop.
 */
#include "platform/uikit/application.h"

#include "platform/foundation/device_profile.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

#include <algorithm>

namespace uikit {
namespace {

// A function-local static, so the setting is created on first use and shared by every Screen call;
// it starts as portrait.
InterfaceOrientation& orientationSetting() {
    static InterfaceOrientation orientation = InterfaceOrientation::Portrait;
    return orientation;
}

bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace

// Screen.

Rect Screen::mainBounds() {
    auto bounds = platform::DeviceProfile::screenBounds();
    // A non-positive dimension from the profile falls back to a fixed default.
    double w = bounds.width > 0 ? bounds.width : 375;
    double h = bounds.height > 0 ? bounds.height : 812;
    const bool wide = w > h;
    // Swaps only when the orientation and the reported shape disagree: a 400x800 profile with
    // LandscapeLeft swaps to 800x400, while an 800x400 profile with LandscapeLeft is left as it
    // is.
    if (isLandscape(orientationSetting()) != wide) std::swap(w, h);
    return {0, 0, w, h};
}

InterfaceOrientation Screen::interfaceOrientation() {
    return orientationSetting();
}

void Screen::setInterfaceOrientation(InterfaceOrientation orientation) {
    orientationSetting() = orientation;
}

// Application.

Application& Application::shared() {
    static Application* app = new Application();  // lives for the process, past static destruction
    return *app;
}

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // A window already in the list is ignored, so it keeps its first order number.
    for (const auto& e : windows_) {
        if (e.window == window.get()) return;
    }
    // Windows registered later get larger numbers and sort in front of earlier windows of the same
    // level.
    windows_.push_back({window.get(), window, nextOrder_++});
}

void Application::unregisterWindow(const Window* window) {
    // Matches by address, so the caller needs only the raw pointer; an unknown pointer leaves the
    // list unchanged.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [window](const Entry& e) { return e.window == window; }),
                   windows_.end());
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    // Each live window is paired with its entry so the sort can read the order number; expired and
    // hidden windows are skipped but keep their entries.
    std::vector<std::pair<const Entry*, std::shared_ptr<Window>>> live;
    for (const auto& e : windows_) {
        if (auto w = e.ref.lock(); w && !w->isHidden()) live.emplace_back(&e, std::move(w));
    }
    // For example, a level-0 window with order 5 comes before a level-1 window with order 2.
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a.second->windowLevel() != b.second->windowLevel())
            return a.second->windowLevel() < b.second->windowLevel();
        return a.first->order < b.first->order;
    });
    std::vector<std::shared_ptr<Window>> out;
    out.reserve(live.size());
    for (auto& [entry, w] : live) out.push_back(std::move(w));
    return out;
}

std::shared_ptr<Window> Application::keyWindow() const {
    auto w = keyWindow_.lock();
    // A hidden or released key window is reported as none.
    return w && !w->isHidden() ? w : nullptr;
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    keyWindow_ = window;
}

bool Application::openURL(const std::string& url, const platform::Value&,
                          std::function<void(bool)> completion) {
    const bool ok = canOpenURL(url);
    // Only accepted URLs are recorded; the options argument is not read.
    if (ok) openedURLs_.push_back(url);
    if (completion)
        platform::RunLoop::main().post([completion = std::move(completion), ok] { completion(ok); });
    return ok;
}

bool Application::canOpenURL(const std::string& url) const {
    const auto colon = url.find(':');
    // Needs a colon after at least one character: "a:b" passes, ":b" and "abc" fail.
    return colon != std::string::npos && colon > 0;
}

void Application::enterBackground() {
    // From Active or Inactive, both notifications are posted; a second call while in the
    // background posts nothing.
    if (state_ == ApplicationState::Background) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The state is set before each post, so observers see Inactive during the resign notice and
    // Background during the enter notice.
    state_ = ApplicationState::Inactive;
    center.post(ApplicationWillResignActiveNotification);
    state_ = ApplicationState::Background;
    center.post(ApplicationDidEnterBackgroundNotification);
    platform::RunLoop::main().setAppSuspended(true);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    // The run loop resumes before the notifications are posted, the reverse of enterBackground.
    platform::RunLoop::main().setAppSuspended(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    state_ = ApplicationState::Inactive;
    center.post(ApplicationWillEnterForegroundNotification);
    state_ = ApplicationState::Active;
    center.post(ApplicationDidBecomeActiveNotification);
}

// Events.

std::shared_ptr<Window> Application::windowAt(Point p) const {
    const auto shown = windows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& w = *it;
        // Unlike tapAt, a window whose hit test finds nothing still wins here.
        if (!w->isUserInteractionEnabled() || !w->frame().contains(p)) continue;
        return w;
    }
    return nullptr;
}

std::shared_ptr<View> Application::tapAt(Point p) {
    // Runs pending layout so that frames and hit testing reflect current geometry.
    layoutIfNeeded();
    // Front to back: a window whose views all let the touch through hands it to the windows behind.
    const auto shown = windows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& w = *it;
        if (!w->frame().contains(p)) continue;
        // Subtracts the frame origin and adds the bounds origin: point (100,50), frame at (20,10)
        // and bounds origin (0,30) give (80,70).
        const Point local{p.x - w->frame().x() + w->bounds().origin.x,
                          p.y - w->frame().y() + w->bounds().origin.y};
        auto hit = w->hitTest(local);
        if (!hit) continue;
        Touch touch{local, hit, w, 1};
        // Began and ended are sent back to back with the same touch, so a control sees a complete
        // press inside itself.
        hit->touchesBegan(touch);
        hit->touchesEnded(touch);
        return hit;
    }
    return nullptr;
}

std::shared_ptr<View> Application::swipeAt(Point p, double dx, double dy) {
    layoutIfNeeded();
    // Only the front-most interactive window containing the point is tried; the swipe does not
    // fall through to windows behind it.
    const auto w = windowAt(p);
    if (!w) return nullptr;
    const Point local{p.x - w->frame().x() + w->bounds().origin.x,
                      p.y - w->frame().y() + w->bounds().origin.y};
    auto hit = w->hitTest(local);
    if (!hit) return nullptr;
    Touch touch{local, hit, w, 1};
    hit->swiped(touch, dx, dy);
    return hit;
}

bool Application::typeText(const std::string& text) {
    auto responder = firstResponder();
    // False when there is no first responder or it declines the text.
    return responder && responder->insertText(text);
}

bool Application::deleteBackward() {
    auto responder = firstResponder();
    return responder && responder->deleteBackward();
}

bool Application::setMarkedText(const std::string& text) {
    auto responder = firstResponder();
    return responder && responder->setMarkedText(text);
}

bool Application::deleteForward() {
    auto responder = firstResponder();
    return responder && responder->deleteForward();
}

bool Application::moveCaret(CaretMove move) {
    auto responder = firstResponder();
    return responder && responder->moveCaret(move);
}

bool Application::pressReturn() {
    auto responder = firstResponder();
    return responder && responder->pressReturn();
}

// Layout.

void Application::layoutIfNeeded() {
    // The flag is cleared first, so an already-posted pass finds it false and does nothing.
    layoutScheduled_ = false;
    for (const auto& w : windows()) w->layoutIfNeeded();
}

void Application::scheduleLayoutPass() {
    // At most one pass is posted at a time; later requests join it.
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    platform::RunLoop::main().post([] {
        auto& app = Application::shared();
        // Checks the flag again because an explicit layoutIfNeeded may already have done the work.
        if (app.layoutScheduled_) app.layoutIfNeeded();
    });
}

}  // namespace uikit
