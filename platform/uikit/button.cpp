/*
 * Holds per-state maps of titles, attributed titles, title colours, images and background images,
 * read through a lookup that tries the exact state, then the state without highlight, then normal.
 * Every setter and every control state change calls refresh, which attaches the title label and
 * image view, copies the current state's values into them, hides whichever is empty and requests
 * layout. layoutSubviews then centres the image and title side by side inside contentEdgeInsets.
 * An attributed title takes precedence over a plain one.
 */
#include "platform/uikit/button.h"

namespace uikit {

Button::Button(ButtonType type) : type_(type) {
    build();
}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    build();
}

void Button::build() {
    titleLabel_ = std::make_shared<Label>();
    // System buttons use size 15 and other types 18.
    titleLabel_->setFont(Font::systemFont(type_ == ButtonType::System ? 15 : 18));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    imageView_ = std::make_shared<ImageView>();
    // The subviews join the button when the button is first given content, which the constructor cannot do
    // (the button is not yet owned by a shared pointer); refresh() attaches them.
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // The exact state, then the state without highlight, then normal.
    if (auto it = values.find(state); it != values.end()) return it->second;
    // With state Highlighted|Selected and values only for Selected and Normal, this second lookup
    // returns the Selected value.
    if (auto it = values.find(state & ~ControlStateHighlighted); it != values.end()) return it->second;
    if (auto it = values.find(ControlStateNormal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) {
        // Passing nullopt removes the state's own value, so that state falls back again.
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
    refresh();
}

std::optional<std::string> Button::title(unsigned state) const {
    if (state == ControlStateNormal) {
        auto it = titles_.find(ControlStateNormal);
        return it == titles_.end() ? std::nullopt : std::optional(it->second);
    }
    return lookup(titles_, state);
}

std::string Button::currentTitle() const {
    // An attributed title wins over a plain title for the same lookup.
    if (auto attributed = lookup(attributedTitles_, state())) return attributed->string();
    return lookup(titles_, state()).value_or("");
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title) {
        attributedTitles_[state] = std::move(*title);
    } else {
        attributedTitles_.erase(state);
    }
    refresh();
}

std::optional<AttributedString> Button::attributedTitle(unsigned state) const {
    return lookup(attributedTitles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    refresh();
}

Color Button::titleColor(unsigned state) const {
    // Reached only when neither the state, its unhighlighted form nor normal has a colour.
    if (auto c = lookup(titleColors_, state)) return *c;
    // The defaults of the two button types: white on custom buttons, the tint blue on system buttons.
    return type_ == ButtonType::System ? Color::rgb(0, 0.478, 1) : Color::whiteColor();
}

void Button::setImage(ImageRef image, unsigned state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    refresh();
}

ImageRef Button::image(unsigned state) const {
    // No image for the state or its fallbacks gives null.
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(ImageRef image, unsigned state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    refresh();
}

ImageRef Button::backgroundImage(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::attachContentViews() {
    // Only a button owned by a shared pointer can be a superview (a subclass may set a title in its
    // constructor).
    if (titleLabel_->superview().get() == this || weak_from_this().expired()) return;
    // The image view goes at index 0, behind the title label at index 1.
    insertSubview(imageView_, 0);
    insertSubview(titleLabel_, 1);
}

void Button::refresh() {
    attachContentViews();
    const auto attributed = lookup(attributedTitles_, state());
    if (attributed) {
        titleLabel_->setAttributedText(*attributed);
    } else {
        titleLabel_->setText(lookup(titles_, state()).value_or(""));
    }
    titleLabel_->setTextColor(currentTitleColor());
    // Hidden when the resolved text is empty, whether it came from a plain or an attributed title.
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setImage(currentImage());
    imageView_->setHidden(!imageView_->image());
    // Positions are not computed here; layoutSubviews does it on the next layout pass.
    setNeedsLayout();
}

void Button::layoutSubviews() {
    // Attaching here as well covers a button that became shared-owned after its last refresh.
    attachContentViews();
    // Image then title, side by side, centred in the content area.
    const Rect b = bounds();
    // The insets shrink the bounds; the width or height may go negative, which the clamps below
    // turn into zero-sized content.
    const Rect content{contentEdgeInsets.left, contentEdgeInsets.top,
                       b.width() - contentEdgeInsets.left - contentEdgeInsets.right,
                       b.height() - contentEdgeInsets.top - contentEdgeInsets.bottom};
    Size imageSize = imageView_->image() ? imageView_->image()->size() : Size{};
    imageSize.width = std::min(imageSize.width, std::max(0.0, content.width()));
    imageSize.height = std::min(imageSize.height, std::max(0.0, content.height()));
    Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({content.width(), 0});
    // The title gets only the width left after the image: content 100, image 30 and a measured
    // title of 90 give 70.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
    titleSize.height = std::min(titleSize.height, std::max(0.0, content.height()));
    const double total = imageSize.width + titleSize.width;
    // Centres the pair as a block: content x 10, width 100 and total 60 give a left edge of 30.
    const double left = content.x() + (content.width() - total) / 2;
    // Edge insets shift the image rather than resize it: left and top move it right and down,
    // right and bottom move it back.
    imageView_->setFrame({left + imageEdgeInsets.left - imageEdgeInsets.right,
                          content.y() + (content.height() - imageSize.height) / 2 + imageEdgeInsets.top -
                              imageEdgeInsets.bottom,
                          imageSize.width, imageSize.height});
    titleLabel_->setFrame({left + imageSize.width + titleEdgeInsets.left - titleEdgeInsets.right,
                           content.y() + (content.height() - titleSize.height) / 2 + titleEdgeInsets.top -
                               titleEdgeInsets.bottom,
                           titleSize.width, titleSize.height});
}

// Ignores the proposed size and uses unclamped image and title sizes plus the content insets.
Size Button::sizeThatFits(Size) const {
    const Size imageSize = imageView_->image() ? imageView_->image()->size() : Size{};
    const Size titleSize = measureText(currentTitle(), titleLabel_->font());
    return {imageSize.width + titleSize.width + contentEdgeInsets.left + contentEdgeInsets.right,
            std::max(imageSize.height, titleSize.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

}  // namespace uikit
