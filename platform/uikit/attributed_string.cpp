/*
 * Keeps UTF-8 text with its length in UTF-16 units and a list of attribute runs in the order they
 * were added. Lookups merge every run covering an index, later runs overriding earlier ones.
 * Ranges are checked against the UTF-16 length and mapped to byte offsets when text is extracted.
 */
#include "platform/uikit/attributed_string.h"

namespace uikit {

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : text_(std::move(text)), length_(utf16Length(text_)) {
    // Empty text gets no base run, so attributesAt returns default attributes.
    if (length_ > 0) runs_.push_back({{0, length_}, std::move(attributes)});
}

bool AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
    // Compares against length_ minus location instead of adding, so a huge length cannot overflow:
    // with length_ 10, location 8 and length 3, 3 > 2 is refused.
    if (range.location > length_ || range.length > length_ - range.location) return false;
    // An empty range is accepted but stores no run.
    if (range.length == 0) return true;
    runs_.push_back({range, attributes});
    return true;
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    TextAttributes merged;
    for (const auto& run : runs_) {
        if (index < run.range.location || index >= run.range.end()) continue;
        const auto& a = run.attributes;
        if (a.foregroundColor) merged.foregroundColor = a.foregroundColor;
        if (a.font) merged.font = a.font;
        if (a.backgroundColor) merged.backgroundColor = a.backgroundColor;
        // A later run can only switch underline on, never off.
        if (a.underline) merged.underline = true;
        if (a.link) merged.link = a.link;
    }
    return merged;
}

std::string AttributedString::substring(TextRange range) const {
    if (range.location > length_ || range.length > length_ - range.location) return {};
    // UTF-16 indices become byte offsets before cutting the UTF-8 text.
    const std::size_t from = utf8OffsetOfUtf16(text_, range.location);
    const std::size_t to = utf8OffsetOfUtf16(text_, range.end());
    return text_.substr(from, to - from);
}

std::vector<TextRange> AttributedString::rangesWithColor(const Color& color) const {
    std::vector<TextRange> out;
    for (std::size_t i = 0; i < length_; ++i) {
        const auto c = attributesAt(i).foregroundColor;
        if (!c || *c != color) continue;
        // Merges consecutive indices: colour at 2, 3, 4 and 7 yields {2,3} and {7,1}.
        if (!out.empty() && out.back().end() == i) {
            ++out.back().length;
        } else {
            out.push_back({i, 1});
        }
    }
    return out;
}

}  // namespace uikit
