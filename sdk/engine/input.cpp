#include "Corvane/Input.h"

#include "platform/uikit/application.h"
#include "platform/uikit/responder.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view.h"
#include "sdk/engine/main_thread_rule.h"
#include "sdk/engine/overlay_host.h"
#include "sdk/engine/touch_delivery.h"

#include <cmath>

namespace corvane::engine {
namespace {

// The one finger the SDK follows.
struct FingerState {
    bool down = false;
    bool sdkOwns = false;
    uikit::Point began;
};

FingerState& finger() {
    static FingerState state;
    return state;
}

bool isPosition(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

}  // namespace

std::shared_ptr<uikit::View> deliverTouch(uikit::Point began, uikit::Point ended) {
    auto& app = uikit::Application::shared();
    const double dx = ended.x - began.x;
    const double dy = ended.y - began.y;
    if (std::hypot(dx, dy) < kTapSlop) return app.tapAt(ended);
    return app.swipeAt(began, dx, dy);
}

}  // namespace corvane::engine

namespace corvane {

using engine::finger;

bool Input::touchBegan(double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchBegan") || !engine::isPosition(x, y)) return false;
    auto& state = finger();
    if (state.down) return false;  // a second finger is the game's
    state.down = true;
    state.began = {x, y};
    state.sdkOwns = engine::OverlayHost::viewAt(state.began) != nullptr;
    return state.sdkOwns;
}

bool Input::touchMoved(double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchMoved") || !engine::isPosition(x, y)) return false;
    return finger().down && finger().sdkOwns;
}

bool Input::touchEnded(double x, double y) {
    if (!engine::onMainThreadOrLog("Input::touchEnded")) return false;
    auto& state = finger();
    if (!state.down) return false;
    state.down = false;
    if (!state.sdkOwns) return false;
    state.sdkOwns = false;
    // A finger lifted at a position nobody can name still ends the touch: it lands where it began.
    const uikit::Point ended = engine::isPosition(x, y) ? uikit::Point{x, y} : state.began;
    engine::deliverTouch(state.began, ended);
    return true;
}

void Input::touchCancelled() {
    if (!engine::onMainThreadOrLog("Input::touchCancelled")) return;
    finger() = {};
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

bool Input::key(Key key) {
    if (!engine::onMainThreadOrLog("Input::key")) return false;
    auto& app = uikit::Application::shared();
    switch (key) {
        case Key::Backspace:
            return app.deleteBackward();
        case Key::Return:
            return app.pressReturn();
    }
    return false;
}

void Input::enterBackground() {
    if (!engine::onMainThreadOrLog("Input::enterBackground")) return;
    finger() = {};
    uikit::Application::shared().enterBackground();
}

void Input::enterForeground() {
    if (!engine::onMainThreadOrLog("Input::enterForeground")) return;
    uikit::Application::shared().enterForeground();
}

}  // namespace corvane
