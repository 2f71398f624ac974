#include "sdk/account/account_service.h"

#include "platform/foundation/system_log.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/progress_hud.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/event_tracker.h"
#include "sdk/net/api_client.h"
#include "sdk/ui/progress_toast.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>

namespace corvane {

using platform::Value;

namespace {

constexpr long kToastSuccess = 1;
constexpr long kToastError = 2;

constexpr std::int64_t kCodeSuccess = 200;
constexpr std::int64_t kCodeCodeRefused = 412;

constexpr std::int64_t kAlertConfirm = 1;
constexpr std::int64_t kAlertCancel = 0;

void showSuccess(std::string_view key) {
    ProgressToast::showMessage(ui::localized(key), kToastSuccess);
}
void showFailure(std::string_view key) {
    ProgressToast::showMessage(ui::localized(key), kToastError);
}
// The server's message when it sent one, else the localized fallback.
void showFailureMessageOr(const std::string& message, std::string_view fallbackKey) {
    ProgressToast::showErrorMsg(message, ui::localized(fallbackKey));
}

// Every successful create, login, bind or switch replaces the stored user whole. Only a dictionary is a user:
// a success answer without one must not leave something that reads as "logged in".
void storeUser(const Value& data) {
    if (data.is_object()) KeychainStore::saveObject(kUserInforKey, data);
}

void showProgress() {
    uikit::ProgressHUD::show();
}
void hideProgress() {
    uikit::ProgressHUD::dismiss();
}

// Adapts the request layer's answer to the request result of the flows. A success must carry the account as a
// dictionary "result": one without it is no answer a flow can act on, so it reads like an answer that could
// not be parsed (no code, no message) and the flow fails with its own text, writing nothing.
RequestCompletion asRequestCompletion(AccountService::RequestResult completion) {
    return [completion = std::move(completion)](bool success, const Value& data, int code,
                                                const std::string& message) {
        if (!completion) return;
        if (success && !data.is_object()) {
            platform::systemLog(
                "AccountService: a success answer without an account dictionary, taken as a failure");
            completion(false, Value(), 0, std::string());
            return;
        }
        completion(success, data, code, message);
    };
}

void finish(const AccountService::FlowResult& completion, EntranceType entrance, std::int64_t code,
            const Value& data, bool success) {
    if (completion) completion(entrance, code, data, success);
}

// The stored user's field as request text (the "uid" may be stored as a number).
void copyUserField(Value& fields, const Value& user, const char* name) {
    if (auto text = platform::scalarText(platform::field(user, name))) fields[name] = *text;
}

// The generic failure text of a flow, shown when the failure brings no message of its own.
std::string_view failureKeyFor(EntranceType entrance) {
    if (entrance == kEntranceBind) return "绑定失败";
    if (entrance == kEntranceSDKLogin || entrance == kEntrancePanelLogin) return "登录失败";
    return "切换提示";
}

bool anySignInBound() {
    const SDKContext& context = SDKContext::shared();
    return context.isBindEmail() || context.isBindPhone() || context.isBindFacebook() ||
           context.isBindGoogle() || context.isBindAppleID();
}

// The switch itself: a login with the target sign-in. Each failure gets one toast. A failure the login answer
// does not act on (a 431: the sign-in belongs elsewhere, a server error, a transport failure) shows the
// server's message when there is one; an answered refusal gets the generic switch text, unless
// `preferServerMessage` lets the server's message through.
void switchAccount(LoginType loginType, const UserModel& model, EntranceType entrance,
                   bool preferServerMessage, AccountService::FlowResult completion) {
    AccountService::loginWithType(
        loginType, model,
        [entrance, preferServerMessage, completion = std::move(completion)](
            bool success, const Value& data, std::int64_t code, const std::string& message) {
            if (success) {
                showSuccess("切换成功");
                storeUser(data);
            } else if (preferServerMessage || !AccountService::isAnsweredCode(code)) {
                showFailureMessageOr(message, "切换提示");
            } else {
                showFailure("切换提示");
            }
            finish(completion, entrance, code, data, success);
        });
}

std::shared_ptr<uikit::AlertController> attributedAlert(const uikit::AttributedString& message);
bool presentConfirmAlert(const std::shared_ptr<uikit::AlertController>& alert,
                         const AccountService::AlertResult& completion);

// Without any sign-in bound, the current (guest) account cannot be reached again after a switch: ask first.
void confirmSwitch(LoginType loginType, const UserModel& model, EntranceType entrance,
                   const AccountService::FlowResult& completion) {
    auto warning = AccountService::switchWarningText(ui::localized("切换丢失提示"));
    const bool shown = presentConfirmAlert(attributedAlert(warning),
                                           [loginType, model, entrance, completion](std::int64_t choice) {
                                               // Cancelling abandons the switch: nothing is sent and nobody
                                               // is waiting for an answer.
                                               if (choice != kAlertConfirm) return;
                                               switchAccount(loginType, model, entrance, true, completion);
                                           });
    if (shown) return;
    // Nobody can confirm, so nothing is switched; the flow still ends, as a failure.
    showFailure("切换提示");
    finish(completion, entrance, 0, Value(), false);
}

// The sign-in flows' common shape: one request under the HUD, then result processing.
using SendRequest = std::function<void(const UserModel&, AccountService::RequestResult)>;

void runSignIn(LoginType loginType, const UserModel& model, EntranceType entrance, const SendRequest& send,
               AccountService::FlowResult completion) {
    showProgress();
    send(model, [loginType, model, entrance, completion = std::move(completion)](
                    bool success, const Value& data, std::int64_t code, const std::string& message) {
        hideProgress();
        AccountService::sendValidationRequestResultProcessingType(loginType, model, success, data, code,
                                                                  message, entrance, completion);
    });
}

SendRequest loginRequest(LoginType loginType) {
    return [loginType](const UserModel& model, AccountService::RequestResult done) {
        AccountService::loginWithType(loginType, model, std::move(done));
    };
}

SendRequest vendorRequest(LoginType loginType, EntranceType entrance) {
    return [loginType, entrance](const UserModel& model, AccountService::RequestResult done) {
        if (entrance == kEntranceSwitch) {
            AccountService::checkBindWithType(loginType, model, entrance, std::move(done));
        } else {
            AccountService::sendValidationWithType(loginType, model, entrance, std::move(done));
        }
    };
}

// "0" asks for a code that binds, "2" for one that logs in, checks or switches.
const char* verifyCodePurpose(EntranceType entrance) {
    return entrance == kEntranceBind ? "0" : "2";
}

AccountService::EmailBindFormMaker& emailBindFormMaker() {
    static auto* maker = new AccountService::EmailBindFormMaker();  // lives for the process
    return *maker;
}

// The bind form that follows a guest login, pushed onto the presenting panel's stack.
void pushEmailBindForm(const std::shared_ptr<uikit::ViewController>& presenting,
                       const AccountService::PanelResult& bindCompletion) {
    auto nav = presenting ? presenting->navigationController() : nullptr;
    const auto& maker = emailBindFormMaker();
    if (!nav || !maker) return;
    if (auto form = maker(bindCompletion)) nav->pushViewController(form, true);
}

}  // namespace

bool AccountService::isAnsweredCode(std::int64_t code) {
    return code == 200 || code == 203 || code == 412;
}

void AccountService::createGuestAccount(RequestResult completion) {
    APIClient::createAccount({{"type", "reg"}},
                             asRequestCompletion([completion = std::move(completion)](
                                                     bool success, const Value& data, std::int64_t code,
                                                     const std::string& message) {
                                 if (success) {
                                     EventTracker::reportEvent("sign_up_visitor-ad");
                                     EventTracker::reportEvent("sign_up_visitor_only-ad");
                                     storeUser(data);
                                 }
                                 if (completion) completion(success, data, code, message);
                             }));
}

void AccountService::loginWithParameter(const Value& parameters, RequestResult completion) {
    // The flows that send it tell the player about a failure, each exactly once.
    APIClient::loginAccount(
        parameters, asRequestCompletion([completion = std::move(completion)](bool success, const Value& data,
                                                                             std::int64_t code,
                                                                             const std::string& message) {
            if (code == kCodeSuccess) {
                EventTracker::reportEvent("login_visitor-ad");
                EventTracker::reportEvent("login_visitor_only-ad");
            }
            if (completion) completion(success, data, code, message);
        }));
}

void AccountService::loginWithType(LoginType loginType, const UserModel& model, RequestResult completion) {
    Value parameters = Value::object();
    parameters["type"] = LoginTypeMapper::nameForLoginType(loginType);
    if (auto username = model.loginUsername()) parameters["username"] = *username;
    if (model.verify && !model.verify->empty()) parameters["verify"] = *model.verify;
    parameters["extension"] = extensionText(model);
    showProgress();
    loginWithParameter(
        parameters, [completion = std::move(completion)](bool success, const Value& data, std::int64_t code,
                                                         const std::string& message) {
            hideProgress();
            if (completion) completion(success, data, code, message);
        });
}

void AccountService::autoLogin(RequestResult completion) {
    if (!hasConfigInfor()) {
        if (completion) completion(false, Value(), 0, std::string());
        return;
    }
    if (!KeychainStore::loadObject(kUserInforKey)) {
        createGuestAccount([completion = std::move(completion)](bool success, const Value& data,
                                                                std::int64_t code,
                                                                const std::string& message) {
            if (!success) showFailureMessageOr(message, "登录失败");
            if (completion) completion(success, data, code, message);
        });
        return;
    }
    const Value user = loadUserInfor();
    Value parameters = {{"type", LoginTypeMapper::nameForLoginType(kLoginTypeRelogin)}};
    copyUserField(parameters, user, "username");
    copyUserField(parameters, user, "uid");
    copyUserField(parameters, user, "token");
    // Only a success replaces the stored user. A refusal keeps it too: erasing a guest's record loses the
    // account for good, while a kept one can still be logged in again once the server accepts it.
    loginWithParameter(
        parameters, [completion = std::move(completion)](bool success, const Value& data, std::int64_t code,
                                                         const std::string& message) {
            if (success) storeUser(data);
            // An answered refusal (203: the session is gone) is for the caller to act on; anything else is
            // told.
            if (!success && !isAnsweredCode(code)) showFailureMessageOr(message, "登录失败");
            if (completion) completion(success, data, code, message);
        });
}

void AccountService::guestLogin(FlowResult completion) {
    showProgress();
    createGuestAccount([completion = std::move(completion)](bool success, const Value& data,
                                                            std::int64_t code, const std::string& message) {
        hideProgress();
        if (success) {
            showSuccess("登录成功");
        } else {
            showFailureMessageOr(message, "登录失败");
        }
        finish(completion, kEntranceSDKLogin, code, data, success);
    });
}

void AccountService::setEmailBindFormMaker(EmailBindFormMaker maker) {
    emailBindFormMaker() = std::move(maker);
}

void AccountService::guestLoginAndBindEmail(const std::shared_ptr<uikit::ViewController>& presenting,
                                            PanelResult loginCompletion, PanelResult bindCompletion) {
    guestLogin([presenting, loginCompletion = std::move(loginCompletion),
                bindCompletion = std::move(bindCompletion)](EntranceType entrance, std::int64_t code,
                                                            const Value& data, bool success) {
        if (code != kCodeSuccess) return;
        if (loginCompletion) loginCompletion(entrance, data, success);
        const SDKContext& context = SDKContext::shared();
        if (context.isBindEmail() && context.isBindPhone()) return;
        pushEmailBindForm(presenting, bindCompletion);
    });
}

void AccountService::loginPhone(const std::string& phone, const std::string& countryCode,
                                const std::string& verify, FlowResult completion) {
    UserModel model;
    model.mobile = phone;
    model.verify = verify;
    model.code = countryCode;
    runSignIn(kLoginTypePhone, model, kEntranceSDKLogin, loginRequest(kLoginTypePhone),
              std::move(completion));
}

void AccountService::loginEmail(const std::string& email, const std::string& verify,
                                EntranceType entranceType, FlowResult completion) {
    UserModel model;
    model.email = email;
    model.verify = verify;
    runSignIn(kLoginTypeEmail, model, entranceType, loginRequest(kLoginTypeEmail), std::move(completion));
}

void AccountService::loginApple(const std::string& appleUserID, EntranceType entranceType,
                                FlowResult completion, const std::optional<std::string>& identityToken) {
    UserModel model;
    model.apple = appleUserID;
    model.idToken = identityToken;
    runSignIn(kLoginTypeApple, model, entranceType, loginRequest(kLoginTypeApple), std::move(completion));
}

void AccountService::loginGoogle(const std::string& googleEmail, EntranceType entranceType,
                                 FlowResult completion, const std::optional<std::string>& identityToken) {
    UserModel model;
    model.google = googleEmail;
    model.idToken = identityToken;
    runSignIn(kLoginTypeGoogle, model, entranceType, loginRequest(kLoginTypeGoogle), std::move(completion));
}

void AccountService::vendorFacebook(const UserModel& model, EntranceType entranceType,
                                    FlowResult completion) {
    runSignIn(kLoginTypeFacebook, model, entranceType, vendorRequest(kLoginTypeFacebook, entranceType),
              std::move(completion));
}

void AccountService::vendorApple(const std::string& appleUserID, EntranceType entranceType,
                                 FlowResult completion, const std::optional<std::string>& identityToken) {
    UserModel model;
    model.apple = appleUserID;
    model.idToken = identityToken;
    runSignIn(kLoginTypeApple, model, entranceType, vendorRequest(kLoginTypeApple, entranceType),
              std::move(completion));
}

void AccountService::vendorGoogle(const std::string& googleEmail, EntranceType entranceType,
                                  FlowResult completion, const std::optional<std::string>& identityToken) {
    UserModel model;
    model.google = googleEmail;
    model.idToken = identityToken;
    runSignIn(kLoginTypeGoogle, model, entranceType, vendorRequest(kLoginTypeGoogle, entranceType),
              std::move(completion));
}

void AccountService::submitPhone(const std::string& phone, const std::string& contryCode,
                                 const std::string& verify, EntranceType entranceType,
                                 FlowResult completion) {
    UserModel model;
    model.mobile = phone;
    model.userID = phone;
    model.code = contryCode;
    model.verify = verify;
    runSignIn(kLoginTypePhone, model, entranceType, vendorRequest(kLoginTypePhone, entranceType),
              std::move(completion));
}

void AccountService::submitEmail(const std::string& email, const std::string& verify,
                                 EntranceType entranceType, FlowResult completion) {
    UserModel model;
    model.email = email;
    model.userID = email;
    model.verify = verify;
    runSignIn(kLoginTypeEmail, model, entranceType, vendorRequest(kLoginTypeEmail, entranceType),
              std::move(completion));
}

void AccountService::checkBindWithType(LoginType loginType, const UserModel& model, EntranceType entranceType,
                                       RequestResult completion) {
    sendValidationWithType(loginType, model, entranceType, std::move(completion));
}

void AccountService::sendValidationWithType(LoginType loginType, const UserModel& model,
                                            EntranceType entranceType, RequestResult completion) {
    Value parameters = Value::object();
    if (entranceType == kEntranceBind) {
        const Value user = loadUserInfor();
        copyUserField(parameters, user, "uid");
        copyUserField(parameters, user, "token");
    } else {
        parameters["chkbind"] = "1";
        if (auto uid = model.checkBindUid()) parameters["uid"] = *uid;
    }
    parameters["type"] = LoginTypeMapper::nameForLoginType(loginType);
    parameters["extension"] = extensionText(model);
    if (model.verify) parameters["verify"] = *model.verify;
    APIClient::vendorAccount(parameters, asRequestCompletion(std::move(completion)));
}

void AccountService::sendValidationRequestResultProcessingType(LoginType loginType, const UserModel& model,
                                                               bool success, const Value& data,
                                                               std::int64_t code, const std::string& message,
                                                               EntranceType entranceType,
                                                               FlowResult completion) {
    if (!isAnsweredCode(code)) {
        showFailureMessageOr(message, failureKeyFor(entranceType));
        finish(completion, entranceType, code, data, success);
        return;
    }
    if (entranceType == kEntranceBind) {
        if (success) {
            storeUser(data);
            showSuccess("绑定成功");
        } else {
            showFailureMessageOr(message, "绑定失败");
        }
        finish(completion, kEntranceBind, code, data, success);
        return;
    }
    if (entranceType == kEntranceSDKLogin || entranceType == kEntrancePanelLogin) {
        if (success) {
            storeUser(data);
            showSuccess("登录成功");
        } else {
            showFailureMessageOr(message, "登录失败");
        }
        finish(completion, entranceType, code, data, success);
        return;
    }
    // A switch: the answer was only the check; the switch is a login with the same sign-in. A refused code
    // (412) ends it here: the player has to fix the code, and a confirmation would only lead to a failing
    // switch.
    if (code == kCodeCodeRefused) {
        showFailureMessageOr(message, "切换提示");
        finish(completion, entranceType, code, data, false);
        return;
    }
    if (anySignInBound()) {
        switchAccount(loginType, model, entranceType, false, std::move(completion));
    } else {
        confirmSwitch(loginType, model, entranceType, completion);
    }
}

void AccountService::sendEmailCode(const std::string& email, EntranceType entranceType,
                                   CodeSentResult completion) {
    if (!SDKUtils::isValidEmail(email)) {
        showFailure("验证码发送失败");
        if (completion) completion(false);
        return;
    }
    requestVerifyCode({{"type", verifyCodePurpose(entranceType)}, {"username", email}, {"drive", "email"}},
                      std::move(completion));
}

void AccountService::sendPhoneCode(const std::string& phone, const std::string& contryCode,
                                   EntranceType entranceType, CodeSentResult completion) {
    if (phone.empty()) {
        showFailure("验证码发送失败");
        if (completion) completion(false);
        return;
    }
    requestVerifyCode({{"type", verifyCodePurpose(entranceType)},
                       {"username", phone},
                       {"drive", "mobile"},
                       {"code", contryCode}},
                      std::move(completion));
}

void AccountService::requestVerifyCode(const Value& parameters, CodeSentResult completion) {
    showProgress();
    APIClient::sendVerifyCode(parameters, [completion = std::move(completion)](bool success, const Value&,
                                                                               int, const std::string&) {
        hideProgress();
        // The server's reason (too many requests, a refused address) is not shown: the player only needs to
        // know whether a code is on its way.
        if (success) {
            showSuccess("验证码发送成功");
        } else {
            showFailure("验证码发送失败");
        }
        if (completion) completion(success);
    });
}

namespace {

// Presents a confirm/cancel alert on the SDK's host controller. False, with nothing shown and the completion
// dropped, when there is no host.
bool presentConfirmAlert(const std::shared_ptr<uikit::AlertController>& alert,
                         const AccountService::AlertResult& completion) {
    auto host = SDKContext::shared().controller();
    if (!host) {
        platform::systemLog("AccountService: no key window to present the alert on");
        return false;
    }
    auto shared = std::make_shared<AccountService::AlertResult>(completion);
    alert->addAction(uikit::AlertAction::create(ui::localized("确定"), uikit::AlertActionStyle::Default,
                                                [shared](uikit::AlertAction&) {
                                                    if (*shared) (*shared)(kAlertConfirm);
                                                }));
    alert->addAction(uikit::AlertAction::create(ui::localized("取消"), uikit::AlertActionStyle::Default,
                                                [shared](uikit::AlertAction&) {
                                                    if (*shared) (*shared)(kAlertCancel);
                                                }));
    host->presentViewController(alert, true);
    return true;
}

std::shared_ptr<uikit::AlertController> attributedAlert(const uikit::AttributedString& message) {
    // The alert of the UIKit stand-in has no attributed title; its attributed message takes that place, and
    // the plain title stays empty so the text is shown once.
    auto alert = uikit::AlertController::create(std::string(), std::string());
    alert->setAttributedMessage(message);
    return alert;
}

// An alert nobody can see counts as cancelled, so that its caller hears exactly once.
void presentOrCancel(const std::shared_ptr<uikit::AlertController>& alert,
                     const AccountService::AlertResult& completion) {
    if (!presentConfirmAlert(alert, completion) && completion) completion(kAlertCancel);
}

}  // namespace

void AccountService::alertViewWithMessage(const std::string& message, const AlertResult& completion) {
    presentOrCancel(uikit::AlertController::create(message, std::string()), completion);
}

void AccountService::alertViewWithAttributedMessage(const uikit::AttributedString& message,
                                                    const AlertResult& completion) {
    presentOrCancel(attributedAlert(message), completion);
}

uikit::AttributedString AccountService::switchWarningText(const std::string& text) {
    uikit::AttributedString warning(text);
    // The ranges fit the shipped translations (the English one says "lose"). A shorter text, such as an
    // edited table, gets only the part of the range that lies inside it instead of no warning at all.
    const bool english = text.find("lose") != std::string::npos;
    const std::size_t start = english ? 58 : 20;
    const std::size_t length = english ? 13 : 2;
    const std::size_t location = std::min(start, warning.length());
    const std::size_t clamped = std::min(length, warning.length() - location);
    uikit::TextAttributes red;
    red.foregroundColor = uikit::Color::redColor();
    warning.addAttributes({location, clamped}, red);
    return warning;
}

}  // namespace corvane
