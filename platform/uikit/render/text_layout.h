// Text drawing for the view painters: one block of plain or attributed text laid out with Pango in a box,
// with the label's alignment, line limit and tail truncation. Private to the renderer.
#pragma once

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/label.h"

#include <cairo.h>

#include <string_view>

namespace uikit::render {

enum class VerticalPlacement { Center, Top };

struct TextBlock {
    std::string_view text;
    const AttributedString* attributed = nullptr;  // when set, its runs colour and style the text
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    int numberOfLines = 1;  // 0: as many as fit in the box
};

// Draws the text in the box (points, current user space) and answers the drawn text's size.
Size drawText(cairo_t* cr, const TextBlock& block, const Rect& box, VerticalPlacement placement);

}  // namespace uikit::render
