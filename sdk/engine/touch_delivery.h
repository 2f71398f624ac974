// How a touch reaches the SDK's views, shared by the engine's forwarded input and the screen automation: a
// touch that lifts within 10 points of where it began is a tap, a longer one a swipe, as the display host and
// a device tell them apart.
#pragma once

#include "platform/uikit/geometry.h"

#include <memory>

namespace uikit {
class View;
}

namespace corvane::engine {

inline constexpr double kTapSlop = 10;  // points a finger may move and still tap

// Delivers a finished touch; returns the view that received it (null when none did).
std::shared_ptr<uikit::View> deliverTouch(uikit::Point began, uikit::Point ended);

}  // namespace corvane::engine
