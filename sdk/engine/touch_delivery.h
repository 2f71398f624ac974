// How a touch reaches the SDK's views, shared by the engine's forwarded input and the screen automation: a
// touch that lifts within 10 points of where it began is a tap, a longer one a swipe, as the display host and
// a device tell them apart; an element is pressed by a tap at its centre, through hit testing, as a player's
// finger presses it.
#pragma once

#include "platform/uikit/geometry.h"

#include <memory>
#include <string>

namespace uikit {
class View;
}

namespace corvane::engine {

inline constexpr double kTapSlop = 10;  // points a finger may move and still tap

// Delivers a finished touch; returns the view that received it (null when none did).
std::shared_ptr<uikit::View> deliverTouch(uikit::Point began, uikit::Point ended);

// The view's rectangle on the screen, in points.
uikit::Rect screenFrameOf(const uikit::View& view);
// Whether the view takes touches now: interaction on, and enabled when it is a control.
bool takesTouches(const uikit::View& view);
// The front-most shown view with this accessibility id that takes touches; null when none (or `id` is empty).
std::shared_ptr<uikit::View> shownWithId(const std::string& id);
// Taps the view's centre through hit testing; true when the tap reached it or something inside it.
bool tapView(const std::shared_ptr<uikit::View>& view);

}  // namespace corvane::engine
