// Labels: text (plain or attributed) in a font and colour, aligned, on one or more lines. Labels let touches
// through to the view behind them, as on the device.
#pragma once

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/font.h"
#include "platform/uikit/view.h"

#include <optional>
#include <string>

namespace uikit {

enum class TextAlignment { Natural, Left, Center, Right, Justified };

class Label : public View {
  public:
    Label();
    explicit Label(const Rect& frame);
    std::string typeName() const override { return "Label"; }

    const std::string& text() const { return text_; }
    // Setting the text drops any attributed text.
    void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    // Setting attributed text sets the plain text to its string.
    void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    // 0 means as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth = false;

    Size sizeThatFits(Size size) const override;

  private:
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
};

}  // namespace uikit
