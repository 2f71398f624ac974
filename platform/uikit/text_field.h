// Text entry: the one-line text field of the SDK's forms and the multi-line text view of its notices. A tap
// makes an enabled field the first responder (begin editing); typed text goes into the first responder
// through the application; the field asks its callbacks (the delegate of the device) before it begins or ends
// editing, changes its text or handles the return key, and sends the editing control events.
#pragma once

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/control.h"
#include "platform/uikit/font.h"
#include "platform/uikit/label.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace uikit {

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public Control {
  public:
    TextField();
    explicit TextField(const Rect& frame);
    std::string typeName() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    // Setting the text from code sends no events, as on the device, and puts the caret at the end.
    void setText(std::string text) {
        text_ = std::move(text);
        caret_ = kCaretAtEnd;
    }
    // The caret, in UTF-16 units of the text: where typed text goes, and what Backspace and Delete remove
    // around. It moves with the text typed and removed, and with the arrow, Home and End keys.
    std::size_t caret() const;
    // What the field shows before the caret (bullets when secure), an input method's composition included:
    // where the caret is drawn.
    std::string displayedTextBeforeCaret() const;
    // The text an input method is composing at the caret: shown, not yet part of text(). Inserted text and
    // the end of editing end it.
    const std::string& markedText() const { return markedText_; }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    const std::optional<AttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(std::optional<AttributedString> placeholder);

    Font font = Font::systemFont(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Natural;
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;

    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> view);
    TextFieldViewMode leftViewMode = TextFieldViewMode::Never;
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> view);
    TextFieldViewMode rightViewMode = TextFieldViewMode::Never;

    // The delegate's questions and notices. Each is optional; an absent question answers yes.
    std::function<bool(TextField&)> shouldBeginEditing;
    std::function<void(TextField&)> didBeginEditing;
    std::function<bool(TextField&)> shouldEndEditing;
    std::function<void(TextField&)> didEndEditing;
    // Range in UTF-16 units of the current text, and the replacement text.
    std::function<bool(TextField&, TextRange range, const std::string& replacement)> shouldChangeCharacters;
    std::function<bool(TextField&)> shouldReturn;

    bool isEditing() const { return editing_; }
    // What the field shows: the text (bullets when secure), or nothing when empty (the placeholder shows).
    std::string displayedText() const;
    // The area the text is drawn in, between the side views.
    Rect textRect() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool insertText(const std::string& text) override;
    bool setMarkedText(const std::string& text) override;
    bool deleteBackward() override;
    bool deleteForward() override;
    bool moveCaret(CaretMove move) override;
    bool pressReturn() override;
    void touchesEnded(const Touch& touch) override;
    void layoutSubviews() override;

  private:
    static constexpr std::size_t kCaretAtEnd = static_cast<std::size_t>(-1);
    bool replace(TextRange range, const std::string& replacement);
    // The caret one character (code point) back or on, in UTF-16 units.
    std::size_t characterBefore(std::size_t caret) const;
    std::size_t characterAfter(std::size_t caret) const;
    std::string text_;
    std::size_t caret_ = kCaretAtEnd;
    std::string markedText_;
    std::string placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> rightView_;
    bool editing_ = false;
};

// Multi-line text; editable ones take typed text like a field.
class TextView : public View {
  public:
    TextView();
    std::string typeName() const override { return "TextView"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);

    Font font = Font::systemFont(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Natural;
    bool editable = true;
    bool selectable = true;
    EdgeInsets textContainerInset{8, 0, 8, 0};
    std::function<void(TextView&)> didChange;

    bool canBecomeFirstResponder() const override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;
    bool pressReturn() override;
    void touchesEnded(const Touch& touch) override;

  private:
    std::string text_;
    std::optional<AttributedString> attributed_;
};

// Removes the last character (one code point) of a UTF-8 text.
void dropLastCharacter(std::string& text);

}  // namespace uikit
