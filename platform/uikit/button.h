// Buttons: a title, title colour, image and background image for each control state (a state without its own
// value shows the normal one), a title label and an image view as subviews that follow the current state, and
// the touch-up-inside event of a tap.
#pragma once

#include "platform/uikit/control.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace uikit {

enum class ButtonType { Custom, System };

class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
    std::string typeName() const override { return "Button"; }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    std::optional<std::string> title(unsigned state = ControlStateNormal) const;
    // The title shown in the current state ("" when none).
    std::string currentTitle() const;

    void setAttributedTitle(std::optional<AttributedString> title, unsigned state = ControlStateNormal);
    std::optional<AttributedString> attributedTitle(unsigned state = ControlStateNormal) const;

    void setTitleColor(std::optional<Color> color, unsigned state = ControlStateNormal);
    Color titleColor(unsigned state = ControlStateNormal) const;
    Color currentTitleColor() const { return titleColor(state()); }

    void setImage(ImageRef image, unsigned state = ControlStateNormal);
    ImageRef image(unsigned state = ControlStateNormal) const;
    ImageRef currentImage() const { return image(state()); }

    void setBackgroundImage(ImageRef image, unsigned state = ControlStateNormal);
    ImageRef backgroundImage(unsigned state = ControlStateNormal) const;
    ImageRef currentBackgroundImage() const { return backgroundImage(state()); }

    // The label that shows the current title; set its font here.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;

  protected:
    void stateChanged() override { refresh(); }

  private:
    void build();
    void refresh();
    void attachContentViews();
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, ImageRef> images_;
    std::map<unsigned, ImageRef> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace uikit
