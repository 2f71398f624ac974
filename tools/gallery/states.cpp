/*
 * Defines the list of named states the gallery draws, each a function that drives the SDK on a
 * Stage into one panel, form, alert, toast or HUD. Many states first store the keychain records
 * the SDK reads and then open a panel through the SDK's own entry points. From there they tap menu
 * cells found by their localized title or type into fields found by accessibility id, and finally
 * settle the stage. The sandbox persists across states within one process, so states that need a
 * user record write it themselves rather than relying on the state before. drawOne runs show,
 * capture and clear for each state in list order.
 */
#include "tools/gallery/states.h"

#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/progress_hud.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/account/account_service.h"
#include "sdk/panels/account_form_view_controller.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/panels/panel_entries.h"
#include "sdk/panels/user_center.h"
#include "sdk/ui/game_popup_view_controller.h"
#include "sdk/ui/launch_popup_controller.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/progress_toast.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <memory>

namespace gallery {
namespace {

using corvane::ui::localized;
using platform::Value;

// What the server and the player would have typed, in the stage's language: the notice and the popup carry
// the publisher's own text, which comes in the player's language.
struct SampleTexts {
    // notice goes into the maintenance configuration; popupTip and gameName go into the game
    // popup's record.
    const char* notice;
    const char* popupTip;
    const char* gameName;
};

// Any code other than ko, zh-Hans and zh-Hant, en included, gets the English texts.
SampleTexts samplesFor(const std::string& language) {
    if (language == "ko") {
        return {
            "서버 점검 중입니다. 점검이 끝나면 바로 다시 접속할 수 있습니다. 이용에 불편을 드려 죄송합니다.",
            "새로운 모험이 기다리고 있습니다! 지금 다운로드하고 특별 보상을 받으세요.", "스타 아일랜드"};
    }
    if (language == "zh-Hans") {
        return {"服务器正在维护中，维护结束后即可重新登录。给您带来不便，敬请谅解。",
                "全新冒险等你开启！立即下载，领取专属礼包。", "星之岛"};
    }
    if (language == "zh-Hant") {
        return {"伺服器正在維護中，維護結束後即可重新登入。造成不便，敬請見諒。",
                "全新冒險等你開啟！立即下載，領取專屬禮包。", "星之島"};
    }
    return {
        "The servers are down for maintenance. You can log in again as soon as the work is done. Sorry for "
        "the wait!",
        "A new adventure is waiting! Download it now and get a welcome gift.", "Star Island"};
}

// The logged-in player: a guest account, with the sign-ins named in `bound` attached.
Value storedUser(const Value& bound = Value::object()) {
    // A guest record to which each key of bound is added, overwriting any same-named key.
    // storedUser({{"popup", ...}}) yields uid, token, type and popup.
    Value user = {{"uid", "20231587"}, {"token", "gallery-session"}, {"type", 11}};
    for (const auto& [key, value] : bound.items()) user[key] = value;
    return user;
}

// Built once, with email, apple and google all set, for the state in which every sign-in is bound.
const Value& everythingBound() {
    static const Value bound = {
        {"email", "player@example.com"}, {"apple", "001234.5678abcd"}, {"google", "player@gmail.com"}};
    return bound;
}

// The presenter's navigation stack; callers treat a null stack as no panel shown.
std::shared_ptr<uikit::NavigationController> panelStack() {
    return corvane::PopupPresenter::sharedManager().rootNav;
}

// Null unless a stack exists and its top controller is a LoginChoiceViewController. topForm does
// the same for the account form.
std::shared_ptr<corvane::LoginChoiceViewController> topChoicePanel() {
    auto nav = panelStack();
    return nav ? std::dynamic_pointer_cast<corvane::LoginChoiceViewController>(nav->topViewController())
               : nullptr;
}

std::shared_ptr<corvane::AccountFormViewController> topForm() {
    auto nav = panelStack();
    return nav ? std::dynamic_pointer_cast<corvane::AccountFormViewController>(nav->topViewController())
               : nullptr;
}

// The first-login panel, as the manager opens it when nobody is stored.
void showFirstLogin(Stage& stage) {
    // Value() has no entries, so storeUser deletes the record and the panel opens as for a first
    // login.
    stage.storeUser(Value());
    corvane::showFirstLoginPanel({});
    stage.settle();
}

// The user center, as the manager opens it for the game's role.
void showUserCenter(Stage& stage, const Value& user) {
    stage.storeUser(user);
    // The sample role the user center is opened for. When showUserCenter is called with Value(),
    // the user record is removed instead of stored.
    corvane::RoleInfo role;
    role.roleid = "7001";
    role.rolename = "Aster";
    role.serverName = "S1";
    corvane::showUserCenter(role, {});
    stage.settle();
}

// A tap on the menu entry with this title, as the player makes it.
void tapEntry(Stage& stage, const std::string& title) {
    // Searches the shown view tree for a MenuCell whose model title equals the already localized
    // title. When none matches, no tap happens, yet the stage still settles and the state captures
    // whatever is up.
    auto cell = uikit::driver::findView([&](const uikit::View& view) {
        auto* menu = dynamic_cast<const corvane::MenuCell*>(&view);
        return menu && menu->model().title == title;
    });
    if (cell) uikit::driver::tap(*cell);
    stage.settle();
}

// The bind panel pushed from the user center's bind entry.
void showBindPanel(Stage& stage, const Value& bound) {
    showUserCenter(stage, storedUser(bound));
    tapEntry(stage, localized("绑定文字"));
}

// The phone entry is defined but listed on no panel; its form is pushed the way the menu would push it from
// the panel on top.
void pushPhoneForm(Stage& stage) {
    // The phone form is opened from whichever choice panel is on top, the first-login or the bind
    // panel. With none on top, or no item for kMenuPhone, nothing is pushed.
    auto panel = topChoicePanel();
    if (!panel) return;
    auto item = corvane::UserCenter::itemForEntry(corvane::kMenuPhone, *panel);
    if (!item) return;
    // Builds the button the menu would show for the item and routes the tap through the same
    // handler, with the top panel passed along.
    corvane::UserCenter::handleMenuTap(corvane::UserCenter::buttonWithItem(*item), panel, {});
    stage.settle();
}

// Login forms start from the first-login panel; bind forms start from the bind panel with nothing
// bound.
enum class FormKind { EmailLogin, EmailBind, PhoneLogin, PhoneBind };
// How far a form is filled: left empty, account and code typed, or account typed with the code
// countdown running.
enum class FormFill { Empty, Typed, CountingDown };

void showForm(Stage& stage, FormKind kind) {
    switch (kind) {
        case FormKind::EmailLogin:
            showFirstLogin(stage);
            tapEntry(stage, localized("邮箱文字"));
            break;
        case FormKind::EmailBind:
            showBindPanel(stage, Value::object());
            tapEntry(stage, localized("邮箱文字"));
            break;
        case FormKind::PhoneLogin:
            showFirstLogin(stage);
            pushPhoneForm(stage);
            break;
        case FormKind::PhoneBind:
            showBindPanel(stage, Value::object());
            pushPhoneForm(stage);
            break;
    }
}

// Does nothing when no view has the id or the view found is not a TextField.
void typeInto(const std::string& accessibilityId, const std::string& text) {
    if (auto field = std::dynamic_pointer_cast<uikit::TextField>(
            uikit::driver::findByAccessibilityId(accessibilityId))) {
        uikit::driver::typeInto(*field, text);
    }
}

void fillForm(Stage& stage, FormKind kind, FormFill fill) {
    showForm(stage, kind);
    if (fill == FormFill::Empty) return;
    // Phone forms get a number and e-mail forms an address in the account field.
    const bool phone = kind == FormKind::PhoneLogin || kind == FormKind::PhoneBind;
    typeInto("form.account", phone ? "1012345678" : "player@example.com");
    if (fill == FormFill::Typed) {
        typeInto("form.code", "482913");
    } else if (auto form = topForm()) {
        // What the form does once the server said the code is on its way; a few seconds into the count.
        form->codeInput()->startCountdown();
        // No code is typed in the countdown case. When the top controller is not an account form,
        // the state shows just the typed account.
        stage.runFor(7.2);
    }
    stage.settle();
}

void showCountryList(Stage& stage) {
    showForm(stage, FormKind::PhoneLogin);
    // Taps the country-code control of the phone login form; the list it opens is what this state
    // captures.
    if (auto button = uikit::driver::findByAccessibilityId("form.countryCode")) uikit::driver::tap(*button);
    stage.settle();
}

void showMaintenanceNotice(Stage& stage) {
    stage.storeUser(storedUser());
    // hold is 2*3600 + 5*60 + 30 = 7530 seconds, that is 2 h 5 min 30 s. Together with switch 1
    // and the notice text in the stage's language, it feeds the maintenance notice the launch
    // controller shows; a fans page address is stored beside it.
    stage.storeConfig({{"mtn",
                        {{"switch", 1},
                         {"hold", 2 * 3600 + 5 * 60 + 30},
                         {"notice", samplesFor(stage.language().code).notice}}},
                       {"facebook", {{"fansurl", "https://fans.example.com/game"}}}});
    corvane::LaunchPopupController::showMaintenanceNoticeIfNeeded();
    stage.settle();
    stage.runFor(1.5);  // the first ticks of the countdown
    stage.settle();
}

void showGamePopup(Stage& stage, bool closable) {
    const SampleTexts texts = samplesFor(stage.language().code);
    // The popup record rides on the stored user. gameicon is the loopback server's address, and
    // asking for it starts that server on first use in this process. closebtn selects between the
    // closable and the non-closable popup.
    stage.storeUser(storedUser({{"popup",
                                 {{"switch", 1},
                                  {"tip", texts.popupTip},
                                  {"gamename", texts.gameName},
                                  {"gameicon", stage.iconUrl()},
                                  {"url", "https://games.example.com/star-island"},
                                  {"closebtn", closable}}}}));
    corvane::LaunchPopupController::showGamePopupIfNeeded();
    stage.settle();
    // The icon arrives from the loopback server.
    stage.runUntil(
        [] {
            auto popup = std::dynamic_pointer_cast<corvane::GamePopupViewController>(
                corvane::PopupPresenter::sharedManager().rootPanel());
            // Done once the presenter's root panel is a GamePopupViewController that has finished
            // loading its icon.
            return popup && !popup->isLoadingIcon();
        },
        30);
    // runUntil's result is not checked: after 30 seconds on the loop's clock without the icon, the
    // popup is captured as it stands.
    stage.settle();
}

void showToast(Stage& stage, const std::string& key, long kind) {
    // kind selects the toast style; the states pass 0 to 4 as their captions name them.
    corvane::ProgressToast::showMessage(localized(key), kind);
    stage.settle();
}

}  // namespace

const std::vector<GalleryState>& allStates() {
    // Built once on first call. List order is the drawing order within each child and the row
    // order of the contact sheet, and each name is both the PNG file name and the --state value.
    static const std::vector<GalleryState> states{
        {"first-login", "First-login panel: how to sign in", [](Stage& s) { showFirstLogin(s); }},
        {"user-center-no-user", "User center with nobody stored (uid 0)",
         [](Stage& s) { showUserCenter(s, Value()); }},
        {"user-center", "User center of a logged-in guest",
         [](Stage& s) { showUserCenter(s, storedUser()); }},
        {"bind-none", "Bind panel, nothing bound yet", [](Stage& s) { showBindPanel(s, Value::object()); }},
        {"bind-all", "Bind panel, every sign-in bound (grey, inert)",
         [](Stage& s) { showBindPanel(s, everythingBound()); }},
        {"switch", "Switch panel, pushed from the user center",
         [](Stage& s) {
             showUserCenter(s, storedUser());
             tapEntry(s, localized("切换文字"));
         }},
        {"email-login", "E-mail login form, empty",
         [](Stage& s) { fillForm(s, FormKind::EmailLogin, FormFill::Empty); }},
        {"email-login-typed", "E-mail login form, address and code typed",
         [](Stage& s) { fillForm(s, FormKind::EmailLogin, FormFill::Typed); }},
        {"email-login-countdown", "E-mail login form, code sent, counting down",
         [](Stage& s) { fillForm(s, FormKind::EmailLogin, FormFill::CountingDown); }},
        {"email-bind", "E-mail bind form, empty",
         [](Stage& s) { fillForm(s, FormKind::EmailBind, FormFill::Empty); }},
        {"email-bind-typed", "E-mail bind form, address and code typed",
         [](Stage& s) { fillForm(s, FormKind::EmailBind, FormFill::Typed); }},
        {"email-bind-countdown", "E-mail bind form, code sent, counting down",
         [](Stage& s) { fillForm(s, FormKind::EmailBind, FormFill::CountingDown); }},
        {"phone-login", "Phone login form, empty",
         [](Stage& s) { fillForm(s, FormKind::PhoneLogin, FormFill::Empty); }},
        {"phone-login-typed", "Phone login form, number and code typed",
         [](Stage& s) { fillForm(s, FormKind::PhoneLogin, FormFill::Typed); }},
        {"phone-login-countdown", "Phone login form, code sent, counting down",
         [](Stage& s) { fillForm(s, FormKind::PhoneLogin, FormFill::CountingDown); }},
        {"phone-bind", "Phone bind form, empty",
         [](Stage& s) { fillForm(s, FormKind::PhoneBind, FormFill::Empty); }},
        {"phone-bind-typed", "Phone bind form, number and code typed",
         [](Stage& s) { fillForm(s, FormKind::PhoneBind, FormFill::Typed); }},
        {"phone-bind-countdown", "Phone bind form, code sent, counting down",
         [](Stage& s) { fillForm(s, FormKind::PhoneBind, FormFill::CountingDown); }},
        {"country-list", "Phone form with the country list open", [](Stage& s) { showCountryList(s); }},
        {"switch-confirmation", "Switch confirmation with the loss warning in red",
         [](Stage& s) {
             // Shows the switch warning directly as an attributed alert, with a button handler
             // that does nothing.
             corvane::AccountService::alertViewWithAttributedMessage(
                 corvane::AccountService::switchWarningText(localized("切换丢失提示")), [](std::int64_t) {});
             s.settle();
         }},
        {"maintenance-notice", "Maintenance notice counting down",
         [](Stage& s) { showMaintenanceNotice(s); }},
        {"game-popup", "Game popup with its close button", [](Stage& s) { showGamePopup(s, true); }},
        {"game-popup-no-close", "Game popup that cannot be closed",
         [](Stage& s) { showGamePopup(s, false); }},
        {"toast-success", "Toast, success (kind 1)", [](Stage& s) { showToast(s, "登录成功", 1); }},
        {"toast-error", "Toast, error (kind 2)", [](Stage& s) { showToast(s, "登录失败", 2); }},
        {"toast-plain", "Toast, plain (kind 0)", [](Stage& s) { showToast(s, "验证码发送成功", 0); }},
        {"toast-warning", "Toast, warning (kind 3)", [](Stage& s) { showToast(s, "订单进行中", 3); }},
        {"toast-info", "Toast, info (kind 4)", [](Stage& s) { showToast(s, "绑定成功", 4); }},
        {"hud", "Progress HUD during a request",
         [](Stage& s) {
             // The HUD, like the loading banner below, is taken down again by Stage::clear.
             uikit::ProgressHUD::show();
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
