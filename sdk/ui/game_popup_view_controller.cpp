/*
 * Builds the game popup on top of PanelViewController. Each subview is made on first access by its
 * getter, and setupViews adds the subviews and fills in their text. layoutPopup places them again
 * on every layout pass, working bottom-up from the customer-service button. loadIcon runs at most
 * one fetch at a time. Back on the main queue, it puts the image into the icon view if the
 * controller still exists.
 */
#include "sdk/ui/game_popup_view_controller.h"

#include "platform/foundation/system_log.h"
#include "platform/net/url_session.h"
#include "sdk/core/sdk_settings.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"
#include "sdk/ui/web_pages.h"

#include <algorithm>

namespace corvane {
namespace {

// Scales a design value to the screen. Every size in the layout goes through it.
double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

}  // namespace

const std::shared_ptr<uikit::Button>& GamePopupViewController::closeButton() {
    // Each getter builds its view once and returns the same object afterwards, so setupViews and
    // layoutPopup work on one instance.
    if (!closeButton_) {
        closeButton_ = std::make_shared<uikit::Button>();
        closeButton_->setBackgroundImage(ui::resourceImage("Qliconclose.png"));
        closeButton_->setAccessibilityIdentifier("panel.close");
        closeButton_->addTarget(selfAs<GamePopupViewController>(), &GamePopupViewController::closePanel,
                                uikit::ControlEventTouchUpInside);
    }
    return closeButton_;
}

const std::shared_ptr<uikit::TextView>& GamePopupViewController::contentTextView() {
    if (!contentTextView_) {
        contentTextView_ = makeNoticeTextView();
        contentTextView_->setAccessibilityIdentifier("popup.text");
    }
    return contentTextView_;
}

const std::shared_ptr<uikit::ImageView>& GamePopupViewController::iconView() {
    if (!iconView_) {
        iconView_ = std::make_shared<uikit::ImageView>();
        iconView_->layer().cornerRadius = 4;
        iconView_->setBackgroundColor(kAccent);
        iconView_->setContentMode(uikit::ContentMode::ScaleAspectFill);
        iconView_->setAccessibilityIdentifier("popup.icon");
    }
    return iconView_;
}

const std::shared_ptr<uikit::Label>& GamePopupViewController::gameNameView() {
    if (!gameNameView_) {
        gameNameView_ = std::make_shared<uikit::Label>();
        gameNameView_->setFont(uikit::Font::systemFont(s(13)));
        gameNameView_->setTextColor(uikit::Color::black());
        gameNameView_->setNumberOfLines(0);
    }
    return gameNameView_;
}

const std::shared_ptr<uikit::Button>& GamePopupViewController::clickDownView() {
    if (!clickDownView_) {
        clickDownView_ = std::make_shared<uikit::Button>();
        clickDownView_->setTitle(ui::localized("点击下载"));
        clickDownView_->titleLabel()->setFont(uikit::Font::boldSystemFont(s(12)));
        clickDownView_->setTitleColor(uikit::Color::black());
        clickDownView_->setBackgroundColor(kAccent);
        clickDownView_->layer().cornerRadius = s(15);
        clickDownView_->setAccessibilityIdentifier("popup.download");
        clickDownView_->addTarget(selfAs<GamePopupViewController>(), &GamePopupViewController::openDownload,
                                  uikit::ControlEventTouchUpInside);
    }
    return clickDownView_;
}

const std::shared_ptr<uikit::Button>& GamePopupViewController::gotoCustomerView() {
    if (!gotoCustomerView_) {
        gotoCustomerView_ = std::make_shared<uikit::Button>();
        gotoCustomerView_->setTitle(ui::localized("联系客服"));
        gotoCustomerView_->titleLabel()->setFont(uikit::Font::boldSystemFont(s(14)));
        gotoCustomerView_->setTitleColor(uikit::Color::gray());
        gotoCustomerView_->setAccessibilityIdentifier("popup.customerService");
        gotoCustomerView_->addTarget(selfAs<GamePopupViewController>(),
                                     &GamePopupViewController::openCustomerService,
                                     uikit::ControlEventTouchUpInside);
    }
    return gotoCustomerView_;
}

void GamePopupViewController::setupViews() {
    PanelViewController::setupViews();
    backgroundImageView()->setImage(ui::resourceImage("Qltongbg.png"));
    const auto& root = view();
    // The close button is created only here, and only when closing is allowed.
    if (isShowCloseView) headerView()->addSubview(closeButton());
    root->addSubview(gotoCustomerView());
    root->addSubview(iconView());
    root->addSubview(clickDownView());
    root->addSubview(gameNameView());
    root->addSubview(contentTextView());
    // Frames are set before the text is filled in. Later layout passes repeat the layout through
    // viewWillLayoutSubviews.
    layoutPopup();
    gameNameView()->setText(gameName);
    contentTextView()->setText(content);
    loadIcon();
}

void GamePopupViewController::viewWillLayoutSubviews() {
    PanelViewController::viewWillLayoutSubviews();
    layoutPopup();
}

void GamePopupViewController::layoutPopup() {
    const uikit::Rect bounds = view()->bounds();
    const double width = bounds.width();
    // This uses the field rather than the getter, so layout never creates a close button that was
    // not allowed.
    if (closeButton_)
        closeButton_->setFrame({headerView()->bounds().width() - s(16) - s(22), s(16), s(22), s(22)});
    const double serviceWidth = s(135);
    const double serviceHeight = s(25);
    // Traced at scale 1 in a 320×400 view, this button sits at x 92.5, y 363, and everything above
    // is placed relative to it.
    gotoCustomerView()->setFrame(
        {(width - serviceWidth) / 2, bounds.height() - s(12) - serviceHeight, serviceWidth, serviceHeight});
    const double icon = s(48);
    // The icon goes 12 above it, at y 303, and 30 from the left.
    iconView()->setFrame({s(30), gotoCustomerView()->frame().minY() - s(12) - icon, icon, icon});
    const uikit::Rect iconFrame = iconView()->frame();
    const double downWidth = s(95);
    const double downHeight = s(30);
    // The download button is right-aligned 30 from the edge, at x 195, and centred on the icon, at
    // y 312.
    clickDownView()->setFrame(
        {width - s(30) - downWidth, iconFrame.midY() - downHeight / 2, downWidth, downHeight});
    const double nameLeft = iconFrame.maxX() + s(8);
    // The name fills the gap between the icon and the download button: left 86, width 104 in the
    // traced case. std::max keeps widths from going negative in a narrow view.
    gameNameView()->setFrame(
        {nameLeft, iconFrame.minY(), std::max(0.0, clickDownView()->frame().minX() - s(5) - nameLeft), icon});
    // No title: the text reaches up into the header.
    const double top = headerView()->frame().maxY() - s(15);
    // The text runs from just inside the header down to 12 above the icon.
    contentTextView()->setFrame(
        {s(30), top, std::max(0.0, width - 2 * s(30)), std::max(0.0, iconFrame.minY() - s(12) - top)});
}

void GamePopupViewController::loadIcon() {
    // With no address, or with a fetch already running, there is nothing to do.
    if (iconUrlString.empty() || loadingIcon_) return;
    if (!platform::net::isWebURL(iconUrlString)) {
        platform::systemLog("SDK popup icon not loaded: not an http(s) address");
        return;
    }
    platform::net::URLRequest request;
    request.url = iconUrlString;
    request.timeoutInterval = platform::net::URLSession::requestTimeout();
    request.trustedAuthorityFile = settings::trustedAuthorityFile();
    // The smaller of the icon cap and the studio setting applies.
    request.maxBodyBytes = std::min(kMaxIconBytes, settings::maxImageBytes());
    // This is set before the request, so a second call while this fetch runs returns at once.
    loadingIcon_ = true;
    std::weak_ptr<GamePopupViewController> weak = selfAs<GamePopupViewController>();
    platform::net::URLSession::shared().dataTask(request, [weak](const platform::net::URLResult& result) {
        // Any non-zero error code discards the body.
        std::optional<std::string> body = result.errorCode == 0 ? result.data : std::nullopt;
        // The result moves to the main queue before touching the controller, which is main-thread
        // only.
        platform::dispatchAsyncMain([weak, body = std::move(body)] {
            auto self = weak.lock();
            if (!self) return;
            // The flag is cleared before looking at the body, so a failed fetch lets a later call
            // try again.
            self->loadingIcon_ = false;
            if (!body) return;
            // Bytes that are not a PNG or JPEG give no image: the icon keeps its background colour.
            if (auto image = uikit::Image::withData(platform::Bytes(body->begin(), body->end()))) {
                self->iconView()->setImage(image);
            }
        });
    });
}

void GamePopupViewController::openDownload() {
    // With no download address, the button does nothing.
    if (!downUrlString.empty()) ui::openWithSystem(downUrlString);
}

void GamePopupViewController::openCustomerService() {
    // Without a customer-service address, the button does nothing.
    if (auto address = SDKUtils::customerServiceAddress(platform::Value::object()))
        ui::openInAppPage(*address);
}

void GamePopupViewController::closePanel() {
    // Dismisses through PopupPresenter, animated, with no completion.
    PopupPresenter::dismissAnimated(true, nullptr);
}

}  // namespace corvane
