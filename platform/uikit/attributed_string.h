// Attributed text: a text with runs of attributes (colour, font, ...) over ranges counted in UTF-16 units, as
// the device counts them, so that a range written for the device (say characters 58 to 70 of an English
// warning) colours the same characters here. Labels, buttons, text fields and alerts show it.
#pragma once

#include "platform/uikit/color.h"
#include "platform/uikit/font.h"

#include <optional>
#include <string>
#include <vector>

namespace uikit {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct TextAttributes {
    OptionalColor foregroundColor;
    std::optional<Font> font;
    OptionalColor backgroundColor;
    bool underline = false;
    std::optional<std::string> link;
};

class AttributedString {
  public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return length_; }
    const std::vector<Run>& runs() const { return runs_; }

    // Adds attributes over a range; later runs win where they overlap. A range reaching past the text is
    // refused (false) instead of being applied to characters that are not there.
    bool addAttributes(TextRange range, const TextAttributes& attributes);
    // The attributes in force at a UTF-16 index (the merged runs).
    TextAttributes attributesAt(std::size_t index) const;
    // The text of a range (UTF-8); empty when the range is outside the text.
    std::string substring(TextRange range) const;
    // The ranges whose foreground colour is the given colour, merged where adjacent.
    std::vector<TextRange> rangesWithColor(const Color& color) const;

  private:
    std::string text_;
    std::size_t length_ = 0;
    std::vector<Run> runs_;
};

}  // namespace uikit
