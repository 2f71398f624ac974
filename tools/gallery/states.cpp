#include "tools/gallery/states.h"

#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/progress_hud.h"
#include "sdk/account/account_service.h"
#include "sdk/ui/panel_view_controller.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/progress_toast.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <memory>

namespace gallery {
namespace {

using corvane::ui::localized;

// The panel base alone, titled with a localized text: background picture, header and title.
class TitledPanel : public corvane::PanelViewController {
  public:
    explicit TitledPanel(std::string titleKey) : titleKey_(std::move(titleKey)) {}
    void setupViews() override {
        PanelViewController::setupViews();
        titleLabel()->setText(localized(titleKey_));
    }

  private:
    std::string titleKey_;
};

void showPanel(Stage& stage, const std::string& titleKey) {
    corvane::PopupPresenter::showPanel(std::make_shared<TitledPanel>(titleKey), false);
    stage.settle();
}

void pushPanel(Stage& stage, const std::string& titleKey) {
    showPanel(stage, "账号绑定");
    corvane::PopupPresenter::sharedManager().rootNav->pushViewController(
        std::make_shared<TitledPanel>(titleKey), false);
    stage.settle();
}

void showToast(Stage& stage, const std::string& key, long kind) {
    corvane::ProgressToast::showMessage(localized(key), kind);
    stage.settle();
}

}  // namespace

const std::vector<GalleryState>& allStates() {
    static const std::vector<GalleryState> states{
        {"panel", "Panel base: background, header and title", [](Stage& s) { showPanel(s, "提示"); }},
        {"panel-pushed", "Panel pushed onto another: back button",
         [](Stage& s) { pushPanel(s, "切换文字"); }},
        {"toast-success", "Toast, success (kind 1)", [](Stage& s) { showToast(s, "登录成功", 1); }},
        {"toast-error", "Toast, error (kind 2)", [](Stage& s) { showToast(s, "登录失败", 2); }},
        {"toast-plain", "Toast, plain (kind 0)", [](Stage& s) { showToast(s, "验证码发送成功", 0); }},
        {"toast-warning", "Toast, warning (kind 3)", [](Stage& s) { showToast(s, "订单进行中", 3); }},
        {"toast-info", "Toast, info (kind 4)", [](Stage& s) { showToast(s, "绑定成功", 4); }},
        {"hud", "Progress HUD during a request",
         [](Stage& s) {
             uikit::ProgressHUD::show();
             s.settle();
         }},
        {"switch-confirmation", "Switch confirmation with the loss warning in red",
         [](Stage& s) {
             corvane::AccountService::alertViewWithAttributedMessage(
                 corvane::AccountService::switchWarningText(localized("切换丢失提示")), [](std::int64_t) {});
             s.settle();
         }},
        {"loading-banner", "Loading banner of the purchase manager",
         [](Stage& s) {
             corvane::SDKUtils::showLoadingBanner(localized("订单进行中"));
             s.settle();
         }},
    };
    return states;
}

}  // namespace gallery
