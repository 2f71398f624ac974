/*
 * Turns the game's raw touches, text and keys into actions on the SDK's own views. Each finger
 * lives in one shared map from touchBegan until it ends, is cancelled or the app enters the
 * background. Whether the SDK owns a finger is decided once, at its begin, by whether an overlay
 * view lies under it, and the touch calls return true when the SDK takes the input. Only one owned
 * finger at a time acts, and when it ends a tap or swipe from its start to its end is delivered.
 * Every entry point first refuses calls made off the main thread.
 */
#include "Corvane/Input.h"

#include "platform/uikit/application.h"
#include "platform/uikit/responder.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view.h"
#include "sdk/engine/main_thread_rule.h"
#include "sdk/engine/overlay_host.h"
#include "sdk/engine/touch_delivery.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace corvane::engine {
namespace {

// A finger that is down.
struct Finger {
    // Where the finger went down; the delivered tap or swipe starts here.
    uikit::Point began;
    bool sdkOwns = false;  // it went down on something the SDK shows
    bool acts = false;     // the one finger of the SDK's that taps and swipes (exclusive touch)
};

// Fingers keyed by id, shared by every Input call; a function-local static, so it is built at
// first use.
std::map<TouchId, Finger>& fingers() {
    static std::map<TouchId, Finger> down;
    return down;
}

// Rejects NaN and infinite coordinates, so touchBegan and touchMoved ignore such input.
bool isPosition(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

bool anotherFingerActs() {
    return std::any_of(fingers().begin(), fingers().end(),
                       [](const auto& entry) { return entry.second.acts; });
}

// Tab: editing moves to the next (or previous) field of the same window, in reading order, and wraps around.
bool moveEditing(bool forward) {
    const auto current =
        std::dynamic_pointer_cast<uikit::TextField>(uikit::Application::shared().firstResponder());
    if (!current || !current->isEditing()) return false;
    std::vector<std::shared_ptr<uikit::TextField>> fields;
    for (const auto& view : uikit::driver::visibleViews()) {
        auto field = std::dynamic_pointer_cast<uikit::TextField>(view);
        if (field && field->window() == current->window() && field->canBecomeFirstResponder())
            fields.push_back(std::move(field));
    }
    // Reading order is top to bottom, then left to right at the same y. Fields at equal y and x
    // have no defined order between them.
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        const uikit::Rect fa = screenFrameOf(*a);
        const uikit::Rect fb = screenFrameOf(*b);
        return fa.y() != fb.y() ? fa.y() < fb.y() : fa.x() < fb.x();
    });
    const auto at = std::find(fields.begin(), fields.end(), current);
    // When the current field is not among the visible ones, or is the only one, Tab is still
    // consumed.
    if (at == fields.end() || fields.size() < 2) return true;  // the field keeps editing
    const std::size_t index = static_cast<std::size_t>(at - fields.begin());
    // Wraps around: with 3 fields and the current one at index 0, back gives (0+3-1)%3 = 2, and
    // forward from index 2 gives 0.
    const std::size_t next =
        forward ? (index + 1) % fields.size() : (index + fields.size() - 1) % fields.size();
    fields[next]->becomeFirstResponder();
    return true;
}

// The player's back: ends editing first, then presses the panel's back button, else its close button.
bool goBack() {
    auto& app = uikit::Application::shared();
    // Any responder that can become first responder counts as editing, and resigning it is the
    // whole action, so Back during editing presses no button.
    if (const auto responder = app.firstResponder(); responder && responder->canBecomeFirstResponder()) {
        responder->resignFirstResponder();
        return true;
    }
    // Layout is updated first so that the lookup by id sees the current view tree.
    app.layoutIfNeeded();
    // The back button is tried before the close button, and the first tap that succeeds ends the
    // search. The result is false when neither tap succeeds.
    for (const char* id : {"panel.back", "panel.close"}) {
        if (tapView(shownWithId(id))) return true;
    }
    return false;
}

}  // namespace
}  // namespace corvane::engine

namespace corvane {

using engine::fingers;

bool Input::touchBegan(TouchId finger, double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchBegan") || !engine::isPosition(x, y)) return false;
    // A finger that is already down keeps its touch: a repeated begin is dropped.
    if (fingers().count(finger)) return false;
    engine::Finger state;
    state.began = {x, y};
    state.sdkOwns = engine::OverlayHost::viewAt(state.began) != nullptr;
    // Only the first SDK-owned finger acts. A second finger on an overlay is still owned, so its
    // touches are kept from the game, but it delivers nothing.
    state.acts = state.sdkOwns && !engine::anotherFingerActs();
    fingers()[finger] = state;
    return state.sdkOwns;
}

bool Input::touchMoved(TouchId finger, double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchMoved") || !engine::isPosition(x, y)) return false;
    const auto found = fingers().find(finger);
    // Moves are only claimed or passed on; nothing is delivered until the finger ends.
    return found != fingers().end() && found->second.sdkOwns;
}

bool Input::touchEnded(TouchId finger, double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchEnded")) return false;
    const auto found = fingers().find(finger);
    if (found == fingers().end()) return false;
    const engine::Finger state = found->second;
    // The finger is erased before delivery, so its id is free again even when the end is not
    // delivered.
    fingers().erase(found);
    if (!state.sdkOwns) return false;
    // A finger lifted at a position nobody can name still ends the touch: it lands where it began.
    const uikit::Point ended = engine::isPosition(x, y) ? uikit::Point{x, y} : state.began;
    // An owned finger that does not act still returns true, so the game never sees a touch that
    // began on an SDK view.
    if (state.acts) engine::deliverTouch(state.began, ended);
    return true;
}

void Input::touchCancelled(TouchId finger) {
    if (!engine::onMainThreadOrLog("Input::touchCancelled")) return;
    // Cancelling drops the finger without any delivery; an unknown id does nothing.
    fingers().erase(finger);
}

bool Input::touchBegan(double x, double y) {
    return touchBegan(kPointerTouch, x, y);
}

bool Input::touchMoved(double x, double y) {
    return touchMoved(kPointerTouch, x, y);
}

bool Input::touchEnded(double x, double y) {
    return touchEnded(kPointerTouch, x, y);
}

void Input::touchCancelled() {
    if (!engine::onMainThreadOrLog("Input::touchCancelled")) return;
    // This cancel, without an id, clears every finger, not just kPointerTouch.
    fingers().clear();
}

bool Input::wantsText() {
    if (!engine::onMainThreadOrLog("Input::wantsText")) return false;
    const auto responder = uikit::Application::shared().firstResponder();
    return responder != nullptr && responder->canBecomeFirstResponder();
}

bool Input::text(const std::string& utf8) {
    if (!engine::onMainThreadOrLog("Input::text")) return false;
    return uikit::Application::shared().typeText(utf8);
}

bool Input::compose(const std::string& utf8) {
    if (!engine::onMainThreadOrLog("Input::compose")) return false;
    return uikit::Application::shared().setMarkedText(utf8);
}

bool Input::key(Key key) {
    if (!engine::onMainThreadOrLog("Input::key")) return false;
    auto& app = uikit::Application::shared();
    switch (key) {
        case Key::Backspace:
            return app.deleteBackward();
        case Key::Return:
            return app.pressReturn();
        case Key::Delete:
            return app.deleteForward();
        case Key::Left:
            return app.moveCaret(uikit::CaretMove::Back);
        case Key::Right:
            return app.moveCaret(uikit::CaretMove::Forward);
        case Key::Home:
            return app.moveCaret(uikit::CaretMove::Start);
        case Key::End:
            return app.moveCaret(uikit::CaretMove::End);
        case Key::Tab:
            return engine::moveEditing(true);
        case Key::BackTab:
            return engine::moveEditing(false);
        case Key::Back:
            return engine::goBack();
    }
    // Reached only for a Key value outside the listed cases.
    return false;
}

void Input::enterBackground() {
    if (!engine::onMainThreadOrLog("Input::enterBackground")) return;
    // Fingers still down when the app leaves are dropped, so none of them can end in a delivery
    // after the return.
    fingers().clear();
    uikit::Application::shared().enterBackground();
}

void Input::enterForeground() {
    if (!engine::onMainThreadOrLog("Input::enterForeground")) return;
    uikit::Application::shared().enterForeground();
}

}  // namespace corvane
