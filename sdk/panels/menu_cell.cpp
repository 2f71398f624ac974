/*
 * Draws one MenuItem as a button with an icon, a centred title and a fixed arrow image. Each part
 * is created and added as a subview on first access, then coloured, bordered and rounded from the
 * item. create applies the item at once, and layoutSubviews places the parts in proportion to the
 * cell's size.
 */
#include "sdk/panels/menu_cell.h"

#include "sdk/ui/gradient_factory.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>

namespace corvane {

std::shared_ptr<MenuCell> MenuCell::create(const MenuItem& item) {
    // Uses plain new because the constructor is private, so make_shared could not reach it.
    std::shared_ptr<MenuCell> cell(new MenuCell());
    cell->setModel(item);
    return cell;
}

const std::shared_ptr<uikit::ImageView>& MenuCell::iconView() {
    if (!iconView_) {
        iconView_ = std::make_shared<uikit::ImageView>();
        iconView_->setContentMode(uikit::ContentMode::ScaleAspectFit);
        addSubview(iconView_);
    }
    return iconView_;
}

const std::shared_ptr<uikit::Label>& MenuCell::nameLabel() {
    if (!nameLabel_) {
        nameLabel_ = std::make_shared<uikit::Label>();
        nameLabel_->setFont(uikit::Font::boldSystemFont(ScreenScale::scaled(15)));
        nameLabel_->setTextColor(uikit::Color::whiteColor());
        nameLabel_->setTextAlignment(uikit::TextAlignment::Center);
        addSubview(nameLabel_);
    }
    return nameLabel_;
}

const std::shared_ptr<uikit::ImageView>& MenuCell::arrowView() {
    if (!arrowView_) {
        arrowView_ = std::make_shared<uikit::ImageView>(ui::resourceImage("Qlentericon.png"));
        addSubview(arrowView_);
    }
    return arrowView_;
}

void MenuCell::setModel(const MenuItem& item) {
    model_ = item;
    setupViews();
}

void MenuCell::setupViews() {
    iconView()->setImage(ui::resourceImage(model_.iconName));
    nameLabel()->setText(model_.title);
    nameLabel()->setTextColor(model_.fontColor);
    // Called only to create and add the arrow; its image never depends on the item.
    arrowView();
    setAccessibilityLabel(model_.title);
    setAccessibilityIdentifier(model_.accessibilityId);
    setUserInteractionEnabled(model_.userInteractionEnabled);

    // A disabled entry uses its single colour as stored, even when gradient colours are set. An
    // enabled entry gets a gradient from two or more colours, and otherwise its colour or clear.
    if (!model_.userInteractionEnabled) {
        setBackgroundColor(model_.backgroundColor);
    } else if (model_.backgroundColors.size() > 1) {
        GradientFactory::applyGradient(selfAs<MenuCell>(), model_.backgroundColors);
    } else {
        setBackgroundColor(model_.backgroundColor.value_or(uikit::Color::clear()));
    }
    if (model_.borderWidth > 0) {
        layer().borderWidth = model_.borderWidth;
        layer().borderColor = model_.borderColor;
    }
    // A radius of 0 or less becomes 12.
    layer().cornerRadius = model_.effectiveCornerRadius();
    setClipsToBounds(true);
}

void MenuCell::layoutSubviews() {
    uikit::Button::layoutSubviews();
    // For a 300 by 45 cell, the icon is 22.5 square at (15, 11.25) and the arrow 12 by 13.5 at
    // (270, 15.75). The title spans x 45.5 to 262 at its fitted height and is centred vertically.
    const double w = bounds().width();
    const double h = bounds().height();
    // A cell with no width yet has nothing to place.
    if (w <= 0) return;
    iconView()->setFrame({0.05 * w, h / 4, h / 2, h / 2});
    arrowView()->setFrame({0.9 * w, 0.35 * h, 0.04 * w, 0.3 * h});
    const double left = iconView()->frame().maxX() + 8;
    const double right = arrowView()->frame().minX() - 8;
    nameLabel()->sizeToFit();
    const double height = nameLabel()->frame().height();
    nameLabel()->setFrame({left, (h - height) / 2, std::max(0.0, right - left), height});
}

}  // namespace corvane
