/*
 * Measures a label's text for layout. The text setters keep the plain string and any attributed
 * string in step and mark the layout as stale. sizeThatFits returns the natural size when the text
 * fits on one line. Otherwise it wraps the text at the given width, preferring the renderer's
 * wrapping measurer and falling back to estimating the number of lines.
 */
#include "platform/uikit/label.h"

#include "platform/uikit/text_wrapping.h"

#include <algorithm>
#include <cmath>

namespace uikit {

Label::Label() {
    // Labels ignore touches, so hit testing passes through them to the views behind.
    setUserInteractionEnabled(false);
}

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
    attributed_.reset();
    text_ = std::move(text);
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsLayout();
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsLayout();
}

void Label::setNumberOfLines(int lines) {
    // A negative line count is treated as 0, which means no limit.
    numberOfLines_ = lines < 0 ? 0 : lines;
    setNeedsLayout();
}

Size Label::sizeThatFits(Size size) const {
    const Size natural = measureText(text_, font_);
    if (numberOfLines_ == 1 || size.width <= 0 || natural.width <= size.width) {
        // A single-line label is one line high even when the text contains '\n', and 0 high when
        // the text is empty.
        if (numberOfLines_ == 1) return {natural.width, text_.empty() ? 0 : font_.lineHeight()};
        return natural;
    }
    // Wrapping: the drawing fonts' own line breaking where a renderer installed it, within the line limit.
    if (auto wrapped = measureWrappedText(text_, font_, size.width)) {
        double height = wrapped->height;
        if (numberOfLines_ > 0) height = std::min(height, numberOfLines_ * font_.lineHeight());
        return {size.width, std::ceil(height)};
    }
    // Else as many lines as the natural width needs at the given width.
    double lines = std::ceil(natural.width / size.width) * std::max(1.0, natural.height / font_.lineHeight());
    if (numberOfLines_ > 0) lines = std::min(lines, double(numberOfLines_));
    return {size.width, std::ceil(lines * font_.lineHeight())};
}

}  // namespace uikit
