/*
 * Builds one menu panel whose type picks its title, background and button spacing. setupViews asks
 * UserCenter for the MenuCells, hooks each one to menuButtonTapped and adds it to the view; only
 * the user center also gets a close button. A tap is passed to UserCenter together with the panel,
 * and the callback it returns rebuilds and re-lays out the column, so an entry whose state changed
 * is drawn anew. The type should be set before setupViews, since both the close button and the
 * spacing depend on it.
 */
#include "sdk/panels/login_choice_view_controller.h"

#include "sdk/core/keychain_store.h"
#include "sdk/panels/user_center.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>

namespace corvane {
namespace {

double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

// "<Guest>: <uid>", with "0" while nobody is stored.
std::string userCenterTitle() {
    const platform::Value user = loadUserInfor();
    std::string uid = "0";
    // A uid whose value has no scalar text also leaves "0".
    if (user.is_object() && user.contains("uid")) {
        if (auto text = platform::scalarText(user["uid"])) uid = *text;
    }
    return ui::localized("游客") + ": " + uid;
}

}  // namespace

void LoginChoiceViewController::setType(std::int32_t type) {
    type_ = type;
    // Only these four types change anything; bind and switch also get the bind background, and the
    // login panel a bold scaled title font.
    switch (type) {
        case kEntranceUserCenter:
            titleLabel()->setText(userCenterTitle());
            break;
        case kEntranceBind:
        case kEntranceSwitch:
            titleLabel()->setText(ui::localized(type == kEntranceBind ? "账号绑定" : "切换文字"));
            backgroundImageView()->setImage(ui::resourceImage("Qlbangbg.png"));
            break;
        case kEntrancePanelLogin:
            titleLabel()->setText(ui::localized("请选择登录方式"));
            titleLabel()->setFont(uikit::Font::boldSystemFont(s(19)));
            break;
        default:
            break;
    }
}

double LoginChoiceViewController::buttonGap() const {
    // The user center's menu sits tighter, with 10 between buttons instead of 16, both scaled.
    return type_ == kEntranceUserCenter ? s(10) : s(16);
}

void LoginChoiceViewController::setupViews() {
    PanelViewController::setupViews();
    reloadMenuButtons();
    // Only the user center gets a close button; its frame is set in layoutMenuButtons.
    if (type_ == kEntranceUserCenter) {
        closeButton_ = std::make_shared<uikit::Button>();
        closeButton_->setBackgroundImage(ui::resourceImage("Qliconclose.png"));
        closeButton_->setAccessibilityIdentifier("panel.close");
        closeButton_->addTarget(selfAs<LoginChoiceViewController>(), &LoginChoiceViewController::closePanel,
                                uikit::ControlEventTouchUpInside);
        headerView()->addSubview(closeButton_);
    }
    layoutMenuButtons();
}

void LoginChoiceViewController::viewWillLayoutSubviews() {
    PanelViewController::viewWillLayoutSubviews();
    layoutMenuButtons();
}

void LoginChoiceViewController::reloadMenuButtons() {
    // The old buttons leave the view: a bound entry's old live button must not keep taking taps underneath.
    for (const auto& button : menuButtons_) button->removeFromSuperview();
    menuButtons_ = UserCenter::buttonsForPanel(*this);
    for (const auto& button : menuButtons_) {
        button->addTarget(selfAs<LoginChoiceViewController>(), &LoginChoiceViewController::menuButtonTapped,
                          uikit::ControlEventTouchUpInside);
        view()->addSubview(button);
    }
}

void LoginChoiceViewController::layoutMenuButtons() {
    // At scale 1 with the header ending at 60, the first button spans 72 to 117 and the next
    // starts at 133, or at 127 in the user center. Each button is the view's width less 30 on each
    // side.
    const double margin = s(30);
    const double height = s(45);
    const double width = std::max(0.0, view()->bounds().width() - 2 * margin);
    double top = headerView()->frame().maxY() + s(12);
    for (const auto& button : menuButtons_) {
        button->setFrame({margin, top, width, height});
        top += height + buttonGap();
    }
    if (closeButton_) {
        const double side = s(22);
        closeButton_->setFrame({headerView()->bounds().width() - s(16) - side, s(16), side, side});
    }
}

void LoginChoiceViewController::menuButtonTapped(uikit::Button& button) {
    // Only MenuCells carry an entry, so any other button is ignored.
    auto cell = std::dynamic_pointer_cast<MenuCell>(button.shared_from_this());
    if (!cell) return;
    std::weak_ptr<LoginChoiceViewController> weak = selfAs<LoginChoiceViewController>();
    // Held weakly so that a panel closed while the flow runs is not kept alive or rebuilt.
    UserCenter::handleMenuTap(cell, selfAs<LoginChoiceViewController>(), [weak] {
        if (auto self = weak.lock()) {
            self->reloadMenuButtons();
            self->layoutMenuButtons();
        }
    });
}

void LoginChoiceViewController::closePanel() {
    PopupPresenter::dismissAnimated(true, nullptr);
}

}  // namespace corvane
