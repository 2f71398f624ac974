/*
 * Drives the e-mail and phone account forms: it builds the inputs and buttons lazily, lays them
 * out in scaled design units, and runs the two network steps, asking for a code and confirming.
 * submit uses a login call when the form's entrance is panel login and a submit call for any other
 * entrance. The answer comes back through report, which chooses the completion. flowRunning_ and
 * codeRequestRunning_ make repeat taps do nothing until the pending answer arrives, and every
 * callback holds the form weakly. The type must be set before setupViews, because the account
 * input's phone or e-mail variant is fixed when it is first created.
 */
#include "sdk/panels/account_form_view_controller.h"

#include "sdk/account/account_service.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/progress_toast.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>

namespace corvane {
namespace {

// The only answer code report treats as success.
constexpr std::int64_t kCodeSuccess = 200;

// Turns a design-size value into points for this screen through ScreenScale.
double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

// The bind form that follows a guest login: the e-mail form binding to the new guest, without a back button
// (the close button is the way out). The account flow pushes it; it is installed here when the library loads,
// because the flow sits below the panels.
std::shared_ptr<uikit::ViewController> makeEmailBindForm(const AccountService::PanelResult& bindCompletion) {
    auto form = std::make_shared<AccountFormViewController>();
    // Set before setType, which reads entranceType to pick the title, so the form gets the e-mail
    // bind title and not the login one.
    form->entranceType = kEntranceBind;
    form->setType(kLoginTypeEmail);
    form->backButton()->setHidden(true);
    // Wraps the maker's callback so that an empty one is never called.
    form->accountBindCompletion = [bindCompletion](EntranceType entrance, const platform::Value& data,
                                                   bool success) {
        if (bindCompletion) bindCompletion(entrance, data, success);
    };
    form->addCloseButton();
    return form;
}

// A namespace-scope initializer that runs while the library loads and registers the maker with
// AccountService; the bool exists only to carry that call.
[[maybe_unused]] const bool emailBindFormInstalled = [] {
    AccountService::setEmailBindFormMaker(makeEmailBindForm);
    return true;
}();

}  // namespace

std::string countryCodeDigits(const std::string& code) {
    std::string digits = code;
    // Drops every plus sign wherever it stands and keeps everything else, so "8+2" also gives
    // "82".
    digits.erase(std::remove(digits.begin(), digits.end(), '+'), digits.end());
    return digits;
}

const char* AccountFormViewController::titleKey(LoginType type, EntranceType entrance) {
    // Only the bind entrance gets the bind keys; login and switch both show a login title, and any
    // type other than e-mail counts as phone.
    if (entrance == kEntranceBind) return type == kLoginTypeEmail ? "邮箱绑定文字" : "手机绑定文字";
    return type == kLoginTypeEmail ? "邮箱登录文字" : "手机登录文字";
}

void AccountFormViewController::setType(LoginType type) {
    type_ = type;
    // The title follows entranceType as it is at this call, which is why setupViews calls this
    // again.
    titleLabel()->setText(ui::localized(titleKey(type, entranceType)));
}

const std::shared_ptr<AccountInputView>& AccountFormViewController::accountInput() {
    if (!accountInput_) {
        // The variant is decided once: a later setType changes the title but keeps whichever input
        // was built first.
        accountInput_ = type_ == kLoginTypePhone ? AccountInputView::phoneInputView()
                                                 : AccountInputView::emailInputView();
    }
    return accountInput_;
}

const std::shared_ptr<VerifyCodeInputView>& AccountFormViewController::codeInput() {
    if (!codeInput_) {
        codeInput_ = VerifyCodeInputView::codeInputView();
        // Held weakly so the input's callback does not keep the form alive; a tap after the form
        // is gone does nothing.
        std::weak_ptr<AccountFormViewController> weak = selfAs<AccountFormViewController>();
        codeInput_->sendCodeCompletion = [weak] {
            if (auto self = weak.lock()) self->sendCode();
        };
    }
    return codeInput_;
}

const std::shared_ptr<uikit::Button>& AccountFormViewController::confirmButton() {
    if (!confirmButton_) {
        confirmButton_ = std::make_shared<uikit::Button>();
        confirmButton_->layer().cornerRadius = s(22);
        confirmButton_->setClipsToBounds(true);
        confirmButton_->setBackgroundColor(uikit::Color::rgb255(252, 205, 38));
        confirmButton_->setTitle(ui::localized("确定"));
        confirmButton_->setTitleColor(uikit::Color::black());
        confirmButton_->titleLabel()->setFont(uikit::Font::boldSystemFont(s(15)));
        confirmButton_->setAccessibilityIdentifier("form.confirm");
        confirmButton_->addTarget(selfAs<AccountFormViewController>(), &AccountFormViewController::submit,
                                  uikit::ControlEventTouchUpInside);
    }
    return confirmButton_;
}

void AccountFormViewController::setupViews() {
    PanelViewController::setupViews();
    backgroundImageView()->setImage(ui::resourceImage("Qltongbg.png"));
    const auto& root = view();
    root->addSubview(codeInput());
    root->addSubview(confirmButton());
    // Added last so that it lies above the code input and the confirm button when an open country
    // list makes it taller and it overlaps them.
    root->addSubview(accountInput());
    layoutForm();
    // Again, now that the creator has set the entrance type; the title's frame follows its text.
    setType(type_);
    layoutBaseViews();
}

void AccountFormViewController::viewWillLayoutSubviews() {
    PanelViewController::viewWillLayoutSubviews();
    layoutForm();
    if (closeButton_)
        closeButton_->setFrame({headerView()->bounds().width() - s(16) - s(22), s(16), s(22), s(22)});
}

void AccountFormViewController::layoutForm() {
    // Worked at scale 1 with a 400-wide view: the inputs start at x 25 and are 350 wide, the
    // account input 35 below the header and the code input 98 below it. The 220-wide confirm
    // button is centred on the code input at x 90 and sits 171 below the header. A view narrower
    // than 50 gives zero width, not a negative one.
    const uikit::Rect bounds = view()->bounds();
    const double headerBottom = headerView()->frame().maxY();
    const double left = s(25);
    const double width = std::max(0.0, bounds.width() - 2 * left);
    // An open country list makes the input taller; only its place and width follow the layout.
    const double inputHeight = accountInput()->isShowList() ? accountInput()->frame().height() : s(45);
    accountInput()->setFrame({left, headerBottom + s(35), width, inputHeight});
    codeInput()->setFrame({left, headerBottom + s(98), width, s(45)});
    const uikit::Rect code = codeInput()->frame();
    const double confirmWidth = s(220);
    confirmButton()->setFrame({code.midX() - confirmWidth / 2, code.maxY() + s(28), confirmWidth, s(44)});
}

void AccountFormViewController::addCloseButton() {
    // Calling it again keeps the one button already in the header.
    if (closeButton_) return;
    closeButton_ = std::make_shared<uikit::Button>();
    closeButton_->setBackgroundImage(ui::resourceImage("Qliconclose.png"));
    closeButton_->setAccessibilityIdentifier("panel.close");
    closeButton_->addTarget(selfAs<AccountFormViewController>(), &AccountFormViewController::closePanel,
                            uikit::ControlEventTouchUpInside);
    headerView()->addSubview(closeButton_);
    closeButton_->setFrame({headerView()->bounds().width() - s(16) - s(22), s(16), s(22), s(22)});
}

void AccountFormViewController::closePanel() {
    PopupPresenter::dismissAnimated(true, nullptr);
}

void AccountFormViewController::touchesEnded(const uikit::Touch& touch) {
    // A tap outside the inputs folds an open country list before the base class handles the touch.
    if (accountInput_ && accountInput_->isShowList()) accountInput_->hideCountryList();
    PanelViewController::touchesEnded(touch);
}

void AccountFormViewController::submit() {
    if (flowRunning_) return;  // a second tap while the first confirm runs would send the flow twice
    const std::string account = accountInput()->textField()->text();
    // An empty account moves the keyboard to the account field; an empty code, below, stops
    // without any sign.
    if (account.empty()) {
        accountInput()->textField()->becomeFirstResponder();
        return;
    }
    const std::string code = codeInput()->textField()->text();
    if (code.empty()) return;
    accountInput()->textField()->resignFirstResponder();
    codeInput()->textField()->resignFirstResponder();

    std::weak_ptr<AccountFormViewController> weak = selfAs<AccountFormViewController>();
    // Clears flowRunning_ before reporting, so a completion can start a new flow; if the form is
    // gone, the answer is dropped.
    auto done = [weak](EntranceType entrance, std::int64_t answerCode, const platform::Value& data,
                       bool success) {
        if (auto self = weak.lock()) {
            self->flowRunning_ = false;
            self->report(entrance, answerCode, data, success);
        }
    };
    if (type_ == kLoginTypePhone) {
        const std::string country = countryCodeDigits(accountInput()->countryCode());
        // Set only once a call is actually made, so input that is turned away leaves the button
        // usable.
        flowRunning_ = true;
        if (entranceType == kEntrancePanelLogin) {
            AccountService::loginPhone(account, country, code, done);
        } else {
            AccountService::submitPhone(account, country, code, entranceType, done);
        }
        return;
    }
    // An invalid address stops silently, and because flowRunning_ is still false the player can
    // correct it and tap again.
    if (!SDKUtils::isValidEmail(account)) return;
    flowRunning_ = true;
    if (entranceType == kEntrancePanelLogin) {
        AccountService::loginEmail(account, code, kEntrancePanelLogin, done);
    } else {
        AccountService::submitEmail(account, code, entranceType, done);
    }
}

// Picks the completion from the form's own entrance and type and from the answer code, and passes
// on the entrance the flow reported.
void AccountFormViewController::report(EntranceType entrance, std::int64_t code, const platform::Value& data,
                                       bool success) {
    // The form's own entrance decides: a phone login answers as an SDK login (4), and it is still a login.
    if (entranceType == kEntrancePanelLogin) {
        // A login that did not answer 200 calls nothing, whatever the success flag says.
        if (code == kCodeSuccess && accountLoginCompletion) accountLoginCompletion(entrance, data, success);
        return;
    }
    // The phone form reports every answer of a bind or switch, the e-mail form only successes.
    if (type_ != kLoginTypePhone && code != kCodeSuccess) return;
    // Any entrance other than switch counts as a bind: a phone bind that answers 500 still reaches
    // accountBindCompletion, with the flow's success flag.
    if (entrance == kEntranceSwitch) {
        if (accountSwitchCompletion) accountSwitchCompletion(kEntranceSwitch, data, success);
    } else if (accountBindCompletion) {
        accountBindCompletion(entrance, data, success);
    }
}

void AccountFormViewController::sendCode() {
    if (codeRequestRunning_) return;  // one request, one countdown
    const std::string account = accountInput()->textField()->text();
    // An empty account shows the send-failed toast and sends nothing, so no countdown starts.
    if (account.empty()) {
        ProgressToast::showMessage(ui::localized("验证码发送失败"), 2);
        return;
    }
    std::weak_ptr<AccountFormViewController> weak = selfAs<AccountFormViewController>();
    auto sent = [weak](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        self->codeRequestRunning_ = false;
        // The countdown starts only when the request succeeded; a failure frees the button at once
        // for another try.
        if (ok) self->codeInput()->startCountdown();
    };
    // Set before the call: a refused address answers at once.
    codeRequestRunning_ = true;
    if (type_ == kLoginTypePhone) {
        AccountService::sendPhoneCode(account, countryCodeDigits(accountInput()->countryCode()), entranceType,
                                      sent);
    } else {
        AccountService::sendEmailCode(account, entranceType, sent);
    }
}

}  // namespace corvane
