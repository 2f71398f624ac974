// The one place where the panel machinery reads the SDK's texts and pictures (the language table and the
// resource bundle), so panels and toasts never reach for the bundle themselves.
#pragma once

#include "platform/uikit/image.h"

#include <string>
#include <string_view>

namespace corvane::ui {

// The text for a localization key in the player's language; empty when it has none.
std::string localized(std::string_view key);

// A picture of the resource bundle by name; the empty image when it cannot be had (never null).
uikit::ImageRef resourceImage(const std::string& name);

}  // namespace corvane::ui
