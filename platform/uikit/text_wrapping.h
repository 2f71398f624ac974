// Wrapped text: the height a text takes when it wraps at a width. The built-in model of font.h can only guess
// the lines from the one-line width, which comes short where words move whole to the next line; a renderer
// installs its real line breaking here, so a wrapping label is made as tall as the text it draws.
#pragma once

#include "platform/uikit/font.h"

#include <functional>
#include <optional>
#include <string_view>

namespace uikit {

// The size of the text wrapped at `width` points; nothing while no measurer is installed.
std::optional<Size> measureWrappedText(std::string_view text, const Font& font, double width);

// Installs the line breaking of the drawing fonts (null removes it).
using WrappedTextMeasurer = std::function<Size(std::string_view text, const Font& font, double width)>;
void setWrappedTextMeasurer(WrappedTextMeasurer measurer);

}  // namespace uikit
