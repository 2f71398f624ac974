/*
 * Builds and drives the entry buttons of a LoginChoiceViewController. entriesForPanel picks the
 * entry numbers for the panel's type, itemForEntry turns each one into a MenuItem through the
 * kEntries table, and buttonsForPanel wraps those items as MenuCells. handleMenuTap sends a tap to
 * helpers that push a further panel or an AccountFormViewController onto the panel's navigation
 * controller, open an in-app page, or run an Apple, Google or guest flow through AccountService.
 * Flow callbacks hold the panel through a weak_ptr and return early once it is gone. The panel's
 * flow-running flag and the progress HUD keep a second tap from starting a flow twice.
 */
#include "sdk/panels/user_center.h"

#include "platform/foundation/system_log.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/progress_hud.h"
#include "sdk/account/account_service.h"
#include "sdk/account/apple_login.h"
#include "sdk/account/google_login.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/panels/account_form_view_controller.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/pay/order_models.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"
#include "sdk/ui/web_pages.h"

namespace corvane {
namespace {

using platform::Value;
using WeakPanel = std::weak_ptr<LoginChoiceViewController>;

// finishSignIn counts only this answer code as a completed Apple or Google login or switch; the
// bind branch never reads the code.
constexpr std::int64_t kCodeSuccess = 200;

// One row of kEntries, describing how an entry number looks. bound, when set, is the SDKContext
// query that tells whether the account already has this binding, and boundKey is the localized
// title shown on the bind panel in that case.
struct EntryLook {
    std::int32_t entry;
    const char* accessibilityId;
    const char* icon;
    const char* titleKey;
    bool blackBackground;
    bool (SDKContext::*bound)() const;
    const char* boundKey;
};

// An entry number with no row here produces no button at all. Rows whose bound is null never grey
// out.
const EntryLook kEntries[] = {
    {kMenuBind, "menu.bind", "Qlbgngicon.png", "绑定文字", false, nullptr, nullptr},
    {kMenuSwitch, "menu.switch", "Qliconqiehuan.png", "切换文字", false, nullptr, nullptr},
    {kMenuContact, "menu.contact", "Qliconserver.png", "联系文字", false, nullptr, nullptr},
    {kMenuCommunity, "menu.community", "cafeicon.png", "官方社区", false, nullptr, nullptr},
    {kMenuPhone, "menu.phone", "Qliconphone.png", "手机文字", true, &SDKContext::isBindPhone, "手机已绑"},
    {kMenuEmail, "menu.email", "Qliconemail.png", "邮箱文字", false, &SDKContext::isBindEmail, "邮箱已绑"},
    {kMenuFacebook, "menu.facebook", "Qlicon-facebook.png", "FB文字", false, &SDKContext::isBindFacebook,
     "FB已绑"},
    {kMenuApple, "menu.apple", "Qliconiphone.png", "苹果登录", false, &SDKContext::isBindAppleID,
     "AppleID已绑定"},
    {kMenuGoogle, "menu.google", "Qlicongoogle.png", "谷歌登录", false, &SDKContext::isBindGoogle,
     "Google已绑定"},
    {kMenuGuest, "menu.guest", "youkeicon.png", "游客登录", false, nullptr, nullptr},
};

// Linear scan that returns the first row for the entry, or null when none matches.
const EntryLook* lookFor(std::int32_t entry) {
    for (const auto& look : kEntries) {
        if (look.entry == entry) return &look;
    }
    return nullptr;
}

// The Apple and Google entries read as sign-ins where they sign in, and by the service's plain name on the
// bind and user-center panels.
std::string entryTitle(const EntryLook& look, std::int32_t panelType) {
    const bool signsIn = panelType == kEntranceSwitch || panelType == kEntrancePanelLogin;
    if (look.entry == kMenuApple && !signsIn) return "Apple ID";
    if (look.entry == kMenuGoogle && !signsIn) return "Google";
    return ui::localized(look.titleKey);
}

void pushOnto(const std::shared_ptr<LoginChoiceViewController>& panel,
              const std::shared_ptr<uikit::ViewController>& next) {
    // A panel that is not inside a navigation controller pushes nothing, so the tap has no visible
    // effect.
    if (auto nav = panel->navigationController()) nav->pushViewController(next, true);
}

// The pushed panel inherits the role and only the completion its type needs: a bind panel gets the
// bind handler, any other type gets the switch handler. Its login handler stays empty.
void pushAccountPanel(const std::shared_ptr<LoginChoiceViewController>& panel, std::int32_t type) {
    auto next = std::make_shared<LoginChoiceViewController>();
    next->setType(type);
    next->userModel = panel->userModel;
    if (type == kEntranceBind) {
        next->bindAccountCompletion = panel->bindAccountCompletion;
    } else {
        next->switchAccountCompletion = panel->switchAccountCompletion;
    }
    pushOnto(panel, next);
}

void openContactPage(const LoginChoiceViewController& panel) {
    // Nothing opens when SDKUtils yields no address for the role's service fields.
    if (auto address = SDKUtils::customerServiceAddress(roleServiceFields(panel.userModel)))
        ui::openInAppPage(*address);
}

void openCommunityPage() {
    // The address is the "facebook" / "fansurl" path of the loaded config; missing or empty text
    // opens nothing.
    if (auto fans = platform::nonEmptyText(platform::path(loadConfigInfor(), {"facebook", "fansurl"}))) {
        ui::openInAppPage(*fans);
    }
}

void pushAccountForm(const std::shared_ptr<LoginChoiceViewController>& panel, LoginType formType,
                     std::function<void()> roleChange) {
    auto form = std::make_shared<AccountFormViewController>();
    // The form learns which panel type opened it, and setType chooses the e-mail or phone form.
    form->entranceType = panel->type();
    form->setType(formType);
    WeakPanel weakPanel = panel;
    std::weak_ptr<AccountFormViewController> weakForm = form;
    // After a bind answer, the panel's bind handler runs, then roleChange rebuilds the menu
    // whatever success was. Then the form is popped only if it is still the top controller, so a
    // screen pushed over it is not popped in its place.
    form->accountBindCompletion = [weakPanel, weakForm, roleChange = std::move(roleChange)](
                                      EntranceType, const Value& data, bool success) {
        auto p = weakPanel.lock();
        if (!p) return;
        if (auto bound = p->bindAccountCompletion) bound(data, success);
        if (roleChange) roleChange();
        if (auto nav = p->navigationController(); nav && weakForm.lock() == nav->topViewController()) {
            nav->popViewControllerAnimated(true);
        }
    };
    // The form type is passed on to the login handler as the login type of this login.
    form->accountLoginCompletion = [weakPanel, formType](EntranceType, const Value& data, bool success) {
        auto p = weakPanel.lock();
        if (!p) return;
        // The stack's dismissal comes first: whatever the panel's creator asks for after a login (the launch
        // popups show from a dismissal handler of their own) must not be replaced by it.
        PopupPresenter::dismissAnimated(true, nullptr);
        if (auto login = p->accountLoginCompletion) login(formType, data, success);
    };
    // Switch answers are only forwarded; the form and the stack stay as they are.
    form->accountSwitchCompletion = [weakPanel](EntranceType, const Value& data, bool success) {
        auto p = weakPanel.lock();
        if (!p) return;
        if (auto switched = p->switchAccountCompletion) switched(data, success);
    };
    pushOnto(panel, form);
}

// What a flow's answer means for the panel that started it, by the panel's type.
void finishSignIn(const std::shared_ptr<LoginChoiceViewController>& panel, LoginType entry, std::int64_t code,
                  const Value& data, bool success, const std::function<void()>& roleChange) {
    const bool apple = entry == kMenuApple;
    // A bind panel reacts only to success and ignores the code: it logs, reports to the bind
    // handler and rebuilds the menu, and never calls the login or switch handlers.
    if (panel->type() == kEntranceBind) {
        if (!success) return;
        platform::systemLog(apple ? "Apple ID 绑定成功" : "Google 绑定成功");
        if (auto bound = panel->bindAccountCompletion) bound(data, true);
        if (roleChange) roleChange();
        return;
    }
    // Apple logs its success lines for any code, Google only for kCodeSuccess. Either way, only
    // code 200 reaches a handler below.
    if (apple || code == kCodeSuccess) {
        platform::systemLog(apple ? "Apple ID 登录成功" : "Google 登录成功");
        platform::systemLog(apple ? "切换至 Apple ID 登录" : "切换至 Google 登录");
    }
    if (code != kCodeSuccess) return;
    // Example: code 200 on the first-login panel calls the login handler with the entry as login
    // type; on any other non-bind panel, such as switch, it calls the switch handler with success
    // as given.
    if (panel->type() == kEntrancePanelLogin) {
        if (auto login = panel->accountLoginCompletion) login(entry, data, success);
    } else if (auto switched = panel->switchAccountCompletion) {
        switched(data, success);
    }
}

void runSignInEntry(const std::shared_ptr<LoginChoiceViewController>& panel, LoginType entry,
                    std::function<void()> roleChange) {
    WeakPanel weakPanel = panel;
    // signedIn runs when the Apple or Google identity sign-in answers; an ok of false or a panel
    // already released starts nothing.
    auto signedIn = [weakPanel, entry, roleChange = std::move(roleChange)](bool ok,
                                                                           const SignInIdentity& identity) {
        auto p = weakPanel.lock();
        // A second sign-in answer while the first one's flow runs (a double tap) starts nothing.
        if (!p || !ok || p->isFlowRunning()) return;
        // A missing identity value is sent as the empty string, and the token is passed on as an
        // optional.
        const std::string value = identity.value.value_or("");
        const std::optional<std::string>& token = identity.identityToken;
        const EntranceType entrance = p->type();
        // Set before the AccountService call and cleared in done, so handleMenuTap and any
        // repeated answer see a running flow until the server replies.
        p->setFlowRunning(true);
        auto done = [weakPanel, entry, roleChange](EntranceType, std::int64_t code, const Value& data,
                                                   bool success) {
            auto panel = weakPanel.lock();
            if (!panel) return;
            // The flag is cleared first, whatever the answer, so a failed flow leaves the entries
            // tappable again.
            panel->setFlowRunning(false);
            finishSignIn(panel, entry, code, data, success, roleChange);
        };
        const bool apple = entry == kMenuApple;
        // Four calls, chosen by entrance and service: a bind panel links the identity through
        // vendorApple or vendorGoogle, and every other panel type logs in with it.
        if (entrance == kEntranceBind && apple) {
            AccountService::vendorApple(value, entrance, done, token);
        } else if (entrance == kEntranceBind) {
            AccountService::vendorGoogle(value, entrance, done, token);
        } else if (apple) {
            AccountService::loginApple(value, entrance, done, token);
        } else {
            AccountService::loginGoogle(value, entrance, done, token);
        }
    };
    // Any entry other than Apple goes to Google; handleMenuTap calls this only for those two
    // entries.
    if (entry == kMenuApple) {
        AppleLogin::signInForIdentity(signedIn);
    } else {
        GoogleLogin::signInForIdentity(signedIn);
    }
}

// guestLoginAndBindEmail receives the panel itself and two callbacks: loggedIn for the guest login
// and bound for the e-mail bind.
void runGuestEntry(const std::shared_ptr<LoginChoiceViewController>& panel) {
    WeakPanel weakPanel = panel;
    auto loggedIn = [weakPanel](EntranceType, const Value& data, bool success) {
        auto p = weakPanel.lock();
        if (!p) return;
        if (p->type() == kEntrancePanelLogin) {
            if (auto login = p->accountLoginCompletion) login(kLoginTypeGuest, data, success);
            // The first-login panel stays: the e-mail bind form pushed over it (its close button) is the way
            // out.
            return;
        }
        // On any other panel, the switch handler hears the guest login first, then the whole
        // presented stack is dismissed, whatever success was.
        if (auto switched = p->switchAccountCompletion) switched(data, success);
        PopupPresenter::dismissAnimated(true, nullptr);
    };
    auto bound = [weakPanel](EntranceType, const Value& data, bool success) {
        auto p = weakPanel.lock();
        if (!p) return;
        if (auto bind = p->bindAccountCompletion) bind(data, success);
    };
    AccountService::guestLoginAndBindEmail(panel, loggedIn, bound);
}

}  // namespace

// An unknown panel type lists nothing, so buttonsForPanel yields no buttons for it.
std::vector<std::int32_t> UserCenter::entriesForPanel(std::int32_t panelType) {
    switch (panelType) {
        case kEntranceUserCenter:
            return {kMenuBind, kMenuSwitch, kMenuContact, kMenuCommunity};
        case kEntranceBind:
            return {kMenuEmail, kMenuApple, kMenuGoogle};
        case kEntranceSwitch:
        case kEntrancePanelLogin:
            return {kMenuEmail, kMenuApple, kMenuGoogle, kMenuGuest};
        default:
            return {};
    }
}

std::optional<MenuItem> UserCenter::itemForEntry(std::int32_t entry, const LoginChoiceViewController& panel) {
    const EntryLook* look = lookFor(entry);
    // Null when the entry has no row in kEntries.
    if (!look) return std::nullopt;
    // blackBackground swaps the colours: black background with white text, otherwise white
    // background with black text.
    MenuItem item =
        MenuItem::makeItem(entry, look->icon, entryTitle(*look, panel.type()),
                           look->blackBackground ? uikit::Color::black() : uikit::Color::whiteColor());
    item.fontColor = look->blackBackground ? uikit::Color::whiteColor() : uikit::Color::black();
    item.accessibilityId = look->accessibilityId;
    // Greying applies only on the bind panel. Example: with isBindEmail true, the e-mail entry on
    // the bind panel shows its boundKey title in kBoundGrey and ignores taps, while the same entry
    // on the switch panel stays normal.
    if (panel.type() == kEntranceBind && look->bound && (SDKContext::shared().*(look->bound))()) {
        item.title = ui::localized(look->boundKey);
        item.backgroundColor = kBoundGrey;
        item.userInteractionEnabled = false;
    }
    return item;
}

std::shared_ptr<MenuCell> UserCenter::buttonWithItem(const MenuItem& item) {
    return MenuCell::create(item);
}

std::vector<std::shared_ptr<MenuCell>> UserCenter::buttonsForPanel(const LoginChoiceViewController& panel) {
    std::vector<std::shared_ptr<MenuCell>> buttons;
    for (std::int32_t entry : entriesForPanel(panel.type())) {
        // Entries without a look are skipped, so the button count can be smaller than the entry
        // list.
        if (auto item = itemForEntry(entry, panel)) buttons.push_back(buttonWithItem(*item));
    }
    return buttons;
}

void UserCenter::handleMenuTap(const std::shared_ptr<MenuCell>& button,
                               const std::shared_ptr<LoginChoiceViewController>& panel,
                               std::function<void()> roleChangeCompletion) {
    // A null button or panel, or a greyed entry, ends here; this check is what makes a bound entry
    // inert.
    if (!button || !panel || !button->model().userInteractionEnabled) return;
    // While a flow started here runs (its progress HUD is up), the entries ignore taps: a double tap must not
    // sign in, bind or create a guest twice.
    if (panel->isFlowRunning() || uikit::ProgressHUD::isVisible()) return;
    // model().type is the entry number that itemForEntry put into the item.
    switch (button->model().type) {
        case kMenuBind:
            pushAccountPanel(panel, kEntranceBind);
            break;
        case kMenuSwitch:
            pushAccountPanel(panel, kEntranceSwitch);
            break;
        case kMenuContact:
            openContactPage(*panel);
            break;
        case kMenuCommunity:
            openCommunityPage();
            break;
        case kMenuPhone:
            // Phone and e-mail open the same form with different login types, and
            // roleChangeCompletion moves into the form's bind callback. Only the branch taken
            // consumes it.
            pushAccountForm(panel, kLoginTypePhone, std::move(roleChangeCompletion));
            break;
        case kMenuEmail:
            pushAccountForm(panel, kLoginTypeEmail, std::move(roleChangeCompletion));
            break;
        case kMenuApple:
        case kMenuGoogle:
            runSignInEntry(panel, button->model().type, std::move(roleChangeCompletion));
            break;
        case kMenuGuest:
            runGuestEntry(panel);
            break;
        default:
            break;  // Facebook (7) and numbers without an entry do nothing
    }
}

}  // namespace corvane
