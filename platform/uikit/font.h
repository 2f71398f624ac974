// Fonts and text measuring. The SDK's panels use only the system font and the bold system font by point size.
// Text is measured with a simple metric model (wide characters one em, others about half an em) so that
// layout is deterministic on Linux; a renderer can install a real measurer with setTextMeasurer() and nothing
// else changes.
#pragma once

#include "platform/uikit/geometry.h"

#include <functional>
#include <string>
#include <string_view>

namespace uikit {

struct Font {
    enum class Weight { Regular, Bold };

    double pointSize = 17;
    Weight weight = Weight::Regular;

    static Font systemFont(double size) { return {size, Weight::Regular}; }
    static Font boldSystemFont(double size) { return {size, Weight::Bold}; }

    bool isBold() const { return weight == Weight::Bold; }
    double lineHeight() const { return pointSize * 1.2; }

    friend bool operator==(const Font&, const Font&) = default;
};

// The size of a text on one line per '\n'-separated line, in points.
Size measureText(std::string_view text, const Font& font);

// Replaces the measuring model (null restores the built-in one).
using TextMeasurer = std::function<Size(std::string_view text, const Font& font)>;
void setTextMeasurer(TextMeasurer measurer);

// Length of a UTF-8 text in UTF-16 code units: the unit of text ranges (attributed text, edits in text
// fields).
std::size_t utf16Length(std::string_view utf8);

// The byte offset in a UTF-8 text of the given UTF-16 offset (clamped to the text's end).
std::size_t utf8OffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset);

// The code points of a UTF-8 text; invalid bytes decode as U+FFFD one by one.
std::u32string decodeUtf8(std::string_view utf8);

}  // namespace uikit
