/*
 * Provides the shared frame of the SDK panels: a full-size background image, a header strip 52
 * scaled points tall, a title that is only as wide as its text, and a back button when the panel
 * is not the first in its navigation stack. viewDidLoad calls the virtual setupViews, so
 * subclasses add their views after the base ones and may call layoutBaseViews again once their
 * title text is set. Layout is recomputed on every layout pass from the current bounds.
 */
#include "sdk/ui/panel_view_controller.h"

#include "platform/uikit/navigation_controller.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// The title is as wide as its text, so the text starts at the left edge the layout gives the title; only a
// title too long for the header is cut, short of the header's right side where a close button sits.
double titleWidth(const uikit::Label& title, const uikit::Rect& bounds, double left) {
    // Room runs from the title's left edge to 30 short of the right side. With width 400 and left
    // 30 that is 340, so a 120-wide text keeps 120 and a 500-wide text is cut to 340.
    const double room = std::max(0.0, bounds.width() - left - ScreenScale::scaled(30));
    const double text = std::ceil(uikit::measureText(title.text(), title.font()).width);
    return std::min(room, text);
}

}  // namespace

const std::shared_ptr<uikit::ImageView>& PanelViewController::backgroundImageView() {
    if (!backgroundImageView_) {
        backgroundImageView_ = std::make_shared<uikit::ImageView>();
        // Default background; subclasses may swap in another image.
        backgroundImageView_->setImage(ui::resourceImage("Qlkungbg.png"));
    }
    return backgroundImageView_;
}

const std::shared_ptr<uikit::View>& PanelViewController::headerView() {
    if (!headerView_) headerView_ = std::make_shared<uikit::View>();
    return headerView_;
}

const std::shared_ptr<uikit::Button>& PanelViewController::backButton() {
    if (!backButton_) {
        backButton_ = std::make_shared<uikit::Button>();
        backButton_->setBackgroundImage(ui::resourceImage("Qlbackicon.png"));
        backButton_->setAccessibilityIdentifier("panel.back");
        // The target is the panel itself; the button pops back one level.
        backButton_->addTarget(selfAs<PanelViewController>(), &PanelViewController::goBack,
                               uikit::ControlEventTouchUpInside);
    }
    return backButton_;
}

const std::shared_ptr<uikit::Label>& PanelViewController::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<uikit::Label>();
        // The title font size is a fixed constant and is not passed through ScreenScale.
        titleLabel_->setFont(uikit::Font::boldSystemFont(kTitleFontSize));
        titleLabel_->setTextColor(uikit::Color::black());
        titleLabel_->setTextAlignment(uikit::TextAlignment::Center);
        titleLabel_->setAccessibilityIdentifier("panel.title");
    }
    return titleLabel_;
}

void PanelViewController::viewDidLoad() {
    uikit::ViewController::viewDidLoad();
    // Subviews are built here, after the base view has loaded; setupViews is virtual, so
    // subclasses build theirs at this point too.
    setupViews();
}

void PanelViewController::setupViews() {
    const auto& root = view();
    root->setBackgroundColor(uikit::Color::whiteColor());
    root->addSubview(backgroundImageView());
    root->addSubview(headerView());
    root->addSubview(titleLabel());
    auto nav = navigationController();
    // Decided once, at setup. A panel that is first in its stack, or has no navigation controller,
    // never gets a back button.
    showsBackButton_ = nav && nav->viewControllers().size() >= 2;
    if (showsBackButton_) headerView()->addSubview(backButton());
    layoutBaseViews();
}

void PanelViewController::layoutBaseViews() {
    const uikit::Rect bounds = view()->bounds();
    // The background covers the whole view.
    backgroundImageView()->setFrame(bounds);
    const double headerHeight = ScreenScale::scaled(52);
    headerView()->setFrame({0, 0, bounds.width(), headerHeight});
    const double lineHeight = titleLabel()->font().lineHeight();
    if (showsBackButton_) {
        const double inset = ScreenScale::scaled(16);
        // The back button sits 16 in from the top-left corner at its fixed size.
        backButton()->setFrame({inset, inset, kBackButtonWidth, kBackButtonHeight});
        // The title starts 15 right of the back button and is centred on it vertically.
        const double left = backButton()->frame().maxX() + ScreenScale::scaled(15);
        const double centreY = backButton()->frame().midY();
        titleLabel()->setFrame(
            {left, centreY - lineHeight / 2, titleWidth(*titleLabel(), bounds, left), lineHeight});
    } else {
        // With no back button, the title starts 30 in from the left and is centred in the header
        // strip.
        const double left = ScreenScale::scaled(30);
        titleLabel()->setFrame(
            {left, (headerHeight - lineHeight) / 2, titleWidth(*titleLabel(), bounds, left), lineHeight});
    }
}

void PanelViewController::viewWillLayoutSubviews() {
    uikit::ViewController::viewWillLayoutSubviews();
    layoutBaseViews();
}

void PanelViewController::viewWillAppear(bool animated) {
    uikit::ViewController::viewWillAppear(animated);
    // Hides the navigation bar on every appearance, since the panel draws its own header.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void PanelViewController::goBack() {
    auto nav = navigationController();
    // Pops only when something lies below; on the first panel in the stack the tap does nothing.
    if (nav && nav->viewControllers().size() > 1) nav->popViewControllerAnimated(true);
}

}  // namespace corvane
