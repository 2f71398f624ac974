/*
 * Edits text for the one-line text field and the multi-line text view, and lays out the field's
 * side views. The field keeps its text in UTF-8 but its caret and edit ranges in UTF-16 units,
 * converting at each step. Every key edit (typing, Backspace, Delete) goes through replace, which
 * asks the delegate and then sends EditingChanged. An input method's marked text is shown at the
 * caret but only joins the text when it arrives through insertText. The text view appends and
 * removes only at the end and reports each change through didChange.
 */
#include "platform/uikit/text_field.h"

#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

#include <algorithm>

namespace uikit {

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte and erases from there. For
// "né" (n, 0xC3, 0xA9), i goes 2→1 and leaves "n". A string of only continuation bytes stops at 0
// and is emptied.
void dropLastCharacter(std::string& text) {
    if (text.empty()) return;
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    text.erase(i);
}

// Text field.

TextField::TextField() = default;

TextField::TextField(const Rect& frame) : Control(frame) {}

// Keeps the plain placeholder in step with the attributed one; clearing the attributed placeholder
// also empties the plain one.
void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder) {
    attributedPlaceholder_ = std::move(placeholder);
    placeholder_ = attributedPlaceholder_ ? attributedPlaceholder_->string() : std::string();
}

// The old view leaves the field now; the new one is only added as a subview at the next layout.
void TextField::setLeftView(std::shared_ptr<View> view) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> view) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    setNeedsLayout();
}

static bool sideViewShown(const std::shared_ptr<View>& view, TextFieldViewMode mode, bool editing) {
    if (!view) return false;
    switch (mode) {
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return editing;
        case TextFieldViewMode::UnlessEditing:
            return !editing;
        case TextFieldViewMode::Never:
            return false;
    }
    // Reached only for a mode outside the four named ones.
    return false;
}

// Side views are hidden, not removed, when their mode hides them, and keep their own size, centred
// vertically. On bounds 200×44 a 24×24 right view gets the frame {176, 10, 24, 24}.
void TextField::layoutSubviews() {
    const Rect b = bounds();
    for (auto* side : {&leftView_, &rightView_}) {
        const auto& v = *side;
        if (!v) continue;
        const bool left = side == &leftView_;
        const bool shown = sideViewShown(v, left ? leftViewMode : rightViewMode, editing_);
        if (v->superview().get() != this) addSubview(v);
        v->setHidden(!shown);
        const Size s = v->frame().size;
        v->setFrame({left ? 0 : b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height});
    }
}

// The width never goes below zero. On bounds 100 wide with a 30-wide left view and an 80-wide
// right view, right is 20 and left 30, so the width is 0.
Rect TextField::textRect() const {
    const Rect b = bounds();
    double left = 0;
    double right = b.width();
    if (sideViewShown(leftView_, leftViewMode, editing_)) left = leftView_->frame().width();
    if (sideViewShown(rightView_, rightViewMode, editing_)) right -= rightView_->frame().width();
    return {left, 0, std::max(0.0, right - left), b.height()};
}

namespace {

// One bullet per code point, not per byte: "é" (two bytes) shows as one bullet.
std::string bulletsFor(std::string_view text) {
    std::string bullets;
    for (std::size_t i = 0, n = decodeUtf8(text).size(); i < n; ++i) bullets += "\u2022";
    return bullets;
}

}  // namespace

// Marked text goes in at the caret's byte offset, so the composition shows where it will be
// inserted.
std::string TextField::displayedText() const {
    std::string shown = text_;
    if (!markedText_.empty()) shown.insert(utf8OffsetOfUtf16(text_, caret()), markedText_);
    return secureTextEntry ? bulletsFor(shown) : shown;
}

bool TextField::canBecomeFirstResponder() const {
    return isEnabled() && window() != nullptr;
}

// Already being the first responder returns true without repeating the notices. After the delegate
// and the base class agree, editing starts, and the notice and EditingDidBegin follow in that
// order; keep holds the field until the method returns.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (shouldBeginEditing && !shouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    auto keep = selfView();
    editing_ = true;
    setNeedsLayout();
    if (didBeginEditing) didBeginEditing(*this);
    sendActions(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // The delegate can only refuse while the field is in a window; out of a window, editing always
    // ends.
    if (shouldEndEditing && !shouldEndEditing(*this) && window()) return false;
    auto keep = selfView();
    Control::resignFirstResponder();
    editing_ = false;
    // Ending editing drops any unfinished composition.
    markedText_.clear();
    setNeedsLayout();
    if (didEndEditing) didEndEditing(*this);
    sendActions(ControlEventEditingDidEnd);
    return true;
}

// Clamps the stored caret to the text length, so kCaretAtEnd always reads as the end. For "abc" it
// gives 3.
std::size_t TextField::caret() const {
    return std::min(caret_, utf16Length(text_));
}

std::string TextField::displayedTextBeforeCaret() const {
    const std::string before = text_.substr(0, utf8OffsetOfUtf16(text_, caret())) + markedText_;
    return secureTextEntry ? bulletsFor(before) : before;
}

// Measures in UTF-16 what is left after dropping one code point. In "aé" with the caret at 2, the
// byte offset is 3, "aé" becomes "a", and the result is 1.
std::size_t TextField::characterBefore(std::size_t caret) const {
    std::string before = text_.substr(0, utf8OffsetOfUtf16(text_, caret));
    dropLastCharacter(before);
    return utf16Length(before);
}

std::size_t TextField::characterAfter(std::size_t caret) const {
    std::size_t at = utf8OffsetOfUtf16(text_, caret);
    // At the end of the text the caret is returned unchanged; deleteForward reads that as nothing
    // to delete.
    if (at >= text_.size()) return caret;
    // Past the lead byte and its continuation bytes: one code point on.
    ++at;
    while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    return utf16Length(std::string_view(text_).substr(0, at));
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    if (!editing_) return false;
    // The delegate may refuse the change (and may set a text of its own, which puts the caret at the end).
    if (shouldChangeCharacters && !shouldChangeCharacters(*this, range, replacement)) return true;
    const std::size_t from = utf8OffsetOfUtf16(text_, range.location);
    const std::size_t to = utf8OffsetOfUtf16(text_, range.end());
    // Replaces bytes, not UTF-16 units. For "abc", the range {1,1} and "XY", bytes 1..2 are
    // replaced to give "aXYc", and the caret goes to 1+2 = 3.
    text_.replace(from, to - from, replacement);
    caret_ = range.location + utf16Length(replacement);
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    // A newline is the return key, not text.
    if (text == "\n") return pressReturn();
    // The input method's choice arrives as inserted text: the composition is over.
    if (editing_) markedText_.clear();
    return replace({caret(), 0}, text);
}

bool TextField::setMarkedText(const std::string& text) {
    if (!editing_) return false;
    markedText_ = text;
    return true;
}

bool TextField::deleteBackward() {
    if (!editing_) return false;
    const std::size_t to = caret();
    // With the caret at the start there is nothing to remove, and the key still counts as handled.
    if (to == 0) return true;
    const std::size_t from = characterBefore(to);
    return replace({from, to - from}, "");
}

bool TextField::deleteForward() {
    if (!editing_) return false;
    const std::size_t from = caret();
    const std::size_t to = characterAfter(from);
    if (to == from) return true;
    return replace({from, to - from}, "");
}

bool TextField::moveCaret(CaretMove move) {
    if (!editing_) return false;
    switch (move) {
        case CaretMove::Back:
            caret_ = characterBefore(caret());
            break;
        case CaretMove::Forward:
            caret_ = characterAfter(caret());
            break;
        case CaretMove::Start:
            caret_ = 0;
            break;
        case CaretMove::End:
            // Stored as kCaretAtEnd, not the length, so caret() reads as the end however long the
            // text is.
            caret_ = kCaretAtEnd;
            break;
    }
    return true;
}

// Returns true even when shouldReturn refuses. It only sends EditingDidEndOnExit; it does not end
// editing itself.
bool TextField::pressReturn() {
    if (!editing_) return false;
    const bool proceed = !shouldReturn || shouldReturn(*this);
    if (proceed) sendActions(ControlEventEditingDidEndOnExit);
    return true;
}

void TextField::touchesEnded(const Touch& touch) {
    Control::touchesEnded(touch);
    // The base class handles the touch first, and the field takes focus only when the touch ends
    // inside it.
    if (isEnabled() && pointInside(touch.locationIn(*this))) becomeFirstResponder();
}

// Text view.

TextView::TextView() = default;

// Plain text replaces any attributed text.
void TextView::setText(std::string text) {
    attributed_.reset();
    text_ = std::move(text);
}

void TextView::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
}

bool TextView::canBecomeFirstResponder() const {
    return editable && window() != nullptr;
}

// Typed text always goes at the end, and it drops the attributes because the edited text is plain.
bool TextView::insertText(const std::string& text) {
    if (!isFirstResponder()) return false;
    attributed_.reset();
    text_ += text;
    if (didChange) didChange(*this);
    return true;
}

bool TextView::deleteBackward() {
    if (!isFirstResponder()) return false;
    attributed_.reset();
    dropLastCharacter(text_);
    if (didChange) didChange(*this);
    return true;
}

bool TextView::pressReturn() {
    // A multi-line view takes the return key as a newline.
    return insertText("\n");
}

void TextView::touchesEnded(const Touch& touch) {
    // An editable view takes the tap as focus and does not pass it to View.
    if (editable) {
        becomeFirstResponder();
        return;
    }
    View::touchesEnded(touch);
}

}  // namespace uikit
