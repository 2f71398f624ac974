/*
 * Builds the maintenance notice panel on top of the shared panel layout. The launch controller
 * sets the hold and the text before showing the panel, and calls startCountdown only after the
 * panel is installed. From then on the countdown writes each tick into the clock label and, at
 * zero, takes the panel away. Subviews are created lazily by their getters. layoutNotice places
 * them from the view's bounds, both at setup and on every layout pass.
 */
#include "sdk/ui/maintenance_notice_view_controller.h"

#include "sdk/core/keychain_store.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/ui_text.h"
#include "sdk/ui/web_pages.h"

#include <algorithm>

namespace corvane {
namespace {

// Every design value goes through the screen scale; the worked numbers below assume a scale of 1.
double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

}  // namespace

std::shared_ptr<uikit::TextView> makeNoticeTextView() {
    auto view = std::make_shared<uikit::TextView>();
    view->editable = false;
    view->font = uikit::Font::systemFont(s(14));
    view->textColor = uikit::Color::black();
    // A light grey at 45% opacity.
    view->setBackgroundColor(uikit::Color::white(0.882, 0.45));
    view->layer().cornerRadius = 4;
    return view;
}

void MaintenanceNoticeViewController::startCountdown() {
    // Each call makes a new countdown and drops any earlier one; once it is no longer held, its
    // destructor stops its timer.
    countdown_ = MaintenanceCountdown::create(time_);
    // The panel holds the countdown strongly, and the countdown holds the panel weakly for its
    // zero-time dismissal.
    countdown_->attach(selfAs<MaintenanceNoticeViewController>());
    std::weak_ptr<MaintenanceNoticeViewController> weak = selfAs<MaintenanceNoticeViewController>();
    // The callback captures the panel weakly, so the countdown's closure does not keep the panel
    // alive.
    countdown_->onTick = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->countdownLabel()->setText(text);
    };
    countdown_->start();
}

void MaintenanceNoticeViewController::setContent(const std::string& text) {
    // The text is kept as well as shown, and the getter creates the text view if it does not exist
    // yet, so this works before setupViews.
    content_ = text;
    contentTextView()->setText(text);
}

const std::shared_ptr<uikit::View>& MaintenanceNoticeViewController::countdownRow() {
    if (!countdownRow_) countdownRow_ = std::make_shared<uikit::View>();
    return countdownRow_;
}

const std::shared_ptr<uikit::ImageView>& MaintenanceNoticeViewController::clockIconView() {
    if (!clockIconView_)
        clockIconView_ = std::make_shared<uikit::ImageView>(ui::resourceImage("Qlicontime.png"));
    return clockIconView_;
}

const std::shared_ptr<uikit::Label>& MaintenanceNoticeViewController::countdownLabel() {
    if (!countdownLabel_) {
        countdownLabel_ = std::make_shared<uikit::Label>();
        // Placeholder shown until the first tick replaces it.
        countdownLabel_->setText("00:00:00");
        countdownLabel_->setFont(uikit::Font::boldSystemFont(s(18)));
        countdownLabel_->setTextColor(uikit::Color::black());
        countdownLabel_->setTextAlignment(uikit::TextAlignment::Left);
        countdownLabel_->setBackgroundColor(uikit::Color::clear());
        countdownLabel_->setAccessibilityIdentifier("notice.countdown");
    }
    return countdownLabel_;
}

const std::shared_ptr<uikit::TextView>& MaintenanceNoticeViewController::contentTextView() {
    if (!contentTextView_) {
        contentTextView_ = makeNoticeTextView();
        contentTextView_->setAccessibilityIdentifier("notice.text");
    }
    return contentTextView_;
}

const std::shared_ptr<uikit::Button>& MaintenanceNoticeViewController::facebookButton() {
    if (!facebookButton_) {
        facebookButton_ = std::make_shared<uikit::Button>();
        facebookButton_->setImage(ui::resourceImage("Qlicon-facebook.png"));
        facebookButton_->setAccessibilityIdentifier("notice.facebook");
        // The target is the panel itself, obtained through selfAs.
        facebookButton_->addTarget(selfAs<MaintenanceNoticeViewController>(),
                                   &MaintenanceNoticeViewController::openFanPage,
                                   uikit::ControlEventTouchUpInside);
    }
    return facebookButton_;
}

void MaintenanceNoticeViewController::setupViews() {
    PanelViewController::setupViews();
    titleLabel()->setText("Notice");
    // Called a second time because the base layout measured the title's width while its text was
    // still empty.
    layoutBaseViews();  // the title's frame follows its text
    // Replaces the default background set by the base panel.
    backgroundImageView()->setImage(ui::resourceImage("Qltongbg.png"));
    const auto& root = view();
    countdownRow()->addSubview(countdownLabel());
    countdownRow()->addSubview(clockIconView());
    root->addSubview(countdownRow());
    root->addSubview(contentTextView());
    root->addSubview(facebookButton());
    // Laid out once here, because the bounds may already be final before any layout pass runs.
    layoutNotice();
}

void MaintenanceNoticeViewController::viewWillLayoutSubviews() {
    PanelViewController::viewWillLayoutSubviews();
    layoutNotice();
}

void MaintenanceNoticeViewController::layoutNotice() {
    const uikit::Rect bounds = view()->bounds();
    const double rowWidth = s(176);
    const double rowHeight = s(26);
    // The row is flush 30 from the right edge and its bottom lines up with the title's bottom. For
    // example, with width 400 it spans x 194 to 370.
    countdownRow()->setFrame(
        {bounds.width() - s(30) - rowWidth, titleLabel()->frame().maxY() - rowHeight, rowWidth, rowHeight});
    const double labelWidth = s(84);
    // The label fills the right 84 of the row's 176.
    countdownLabel()->setFrame({rowWidth - labelWidth, 0, labelWidth, rowHeight});
    const double icon = s(24);
    // The icon sits 5 left of the label and 5 above the row's bottom, so at scale 1 it is at x 63,
    // y -3 within the row.
    clockIconView()->setFrame(
        {countdownLabel()->frame().minX() - s(5) - icon, rowHeight - s(5) - icon, icon, icon});
    const double top = headerView()->frame().maxY() + s(8);
    // Fills the space below the header with 30 on each side and leaves 58 at the bottom; the max
    // with 0 keeps the size from going negative on tiny bounds.
    contentTextView()->setFrame({s(30), top, std::max(0.0, bounds.width() - 2 * s(30)),
                                 std::max(0.0, bounds.height() - s(58) - top)});
    const double fb = s(35);
    // Centred and 10 above the bottom edge, so the 35-point button sits inside the 58-point strip
    // below the text view.
    facebookButton()->setFrame({(bounds.width() - fb) / 2, bounds.height() - s(10) - fb, fb, fb});
}

void MaintenanceNoticeViewController::openFanPage() {
    // Reads "facebook" then "fansurl" from the stored configuration; a missing or empty value
    // makes the tap do nothing.
    if (auto fans = platform::nonEmptyText(platform::path(loadConfigInfor(), {"facebook", "fansurl"}))) {
        ui::openInAppPage(*fans);
    }
}

}  // namespace corvane
