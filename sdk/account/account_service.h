// AccountService: every account operation of the SDK against the publisher's account server — guest accounts,
// logins with each sign-in method, the silent re-login with the stored session, verification codes, bind
// checks, binds and account switches (with a confirmation when the account would be lost).
//
// Callers: the SDK entry's re-login at launch and the game-facing manager's login (autoLogin), the e-mail and
// phone forms, and the menus of the login, user-center, bind and switch panels. It keeps no state of its own:
// its only lasting effect is the keychain record "UserInfor", replaced by every successful create, login,
// bind or switch. It shows the progress HUD while a request runs, tells the player the outcome with toasts
// whose texts are localization keys (server messages are shown as they come), and reports sign-up and login
// events.
//
// Every operation is called on the main thread, returns at once, and calls its completion later on the main
// thread.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/attributed_string.h"
#include "sdk/account/login_type.h"
#include "sdk/account/user_model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace uikit {
class ViewController;
}

namespace corvane {

class AccountService {
  public:
    // success is true exactly when the server answered code 200; data is the answer's "result" (null after a
    // transport failure, whose code and message then come from the request layer's failure table).
    using RequestResult = std::function<void(bool success, const platform::Value& data, std::int64_t code,
                                             const std::string& message)>;
    using FlowResult = std::function<void(EntranceType entranceType, std::int64_t code,
                                          const platform::Value& data, bool success)>;
    using PanelResult =
        std::function<void(EntranceType entranceType, const platform::Value& data, bool success)>;
    using CodeSentResult = std::function<void(bool sent)>;
    // 1 for the confirm button, 0 for the cancel button.
    using AlertResult = std::function<void(std::int64_t choice)>;

    // The answers a flow acts on (200, 203, 412): only these are the server's word on the request. Anything
    // else (a busy or failing server, whatever its body says, or a transport failure) is told and acted on
    // like a server never reached.
    static bool isAnsweredCode(std::int64_t code);

    // Requests. The login and create requests track their events and toast refusals themselves.
    static void createGuestAccount(RequestResult completion);
    static void loginWithParameter(const platform::Value& parameters, RequestResult completion);
    static void loginWithType(LoginType loginType, const UserModel& model, RequestResult completion);

    // The silent re-login with the stored user; creates a guest when nobody is stored, and sends nothing
    // before activation. A refused or failed re-login keeps the stored user: a guest whose record is lost
    // cannot come back.
    static void autoLogin(RequestResult completion);

    // Guest entries of the menus.
    static void guestLogin(FlowResult completion);
    static void guestLoginAndBindEmail(const std::shared_ptr<uikit::ViewController>& presenting,
                                       PanelResult loginCompletion, PanelResult bindCompletion);
    // The e-mail bind form that guestLoginAndBindEmail pushes is one of the panels, which sit above the
    // account flows: the panels install its maker when the library loads. Without a maker nothing is pushed.
    using EmailBindFormMaker =
        std::function<std::shared_ptr<uikit::ViewController>(const PanelResult& bindCompletion)>;
    static void setEmailBindFormMaker(EmailBindFormMaker maker);

    // Sign-in flows: each answer goes through sendValidationRequestResultProcessingType.
    static void loginPhone(const std::string& phone, const std::string& countryCode,
                           const std::string& verify, FlowResult completion);
    static void loginEmail(const std::string& email, const std::string& verify, EntranceType entranceType,
                           FlowResult completion);
    // The Apple and Google flows forward the identity token the kit handed over with the value (the model's
    // `idToken`, in "extension"); the server believes the token, not the value. A Facebook model carries its
    // login's token already.
    static void loginApple(const std::string& appleUserID, EntranceType entranceType, FlowResult completion,
                           const std::optional<std::string>& identityToken = std::nullopt);
    static void loginGoogle(const std::string& googleEmail, EntranceType entranceType, FlowResult completion,
                            const std::optional<std::string>& identityToken = std::nullopt);
    static void vendorFacebook(const UserModel& model, EntranceType entranceType, FlowResult completion);
    static void vendorApple(const std::string& appleUserID, EntranceType entranceType, FlowResult completion,
                            const std::optional<std::string>& identityToken = std::nullopt);
    static void vendorGoogle(const std::string& googleEmail, EntranceType entranceType, FlowResult completion,
                             const std::optional<std::string>& identityToken = std::nullopt);
    // The forms' bind or switch with a verification code: a switch (entrance 3) checks first, anything else
    // binds.
    static void submitPhone(const std::string& phone, const std::string& contryCode,
                            const std::string& verify, EntranceType entranceType, FlowResult completion);
    static void submitEmail(const std::string& email, const std::string& verify, EntranceType entranceType,
                            FlowResult completion);

    // "/users/vendor": a bind (entrance 2) carries the stored session, anything else is a check ("chkbind").
    static void checkBindWithType(LoginType loginType, const UserModel& model, EntranceType entranceType,
                                  RequestResult completion);
    static void sendValidationWithType(LoginType loginType, const UserModel& model, EntranceType entranceType,
                                       RequestResult completion);

    // What an answer means for the entrance: a bind, a login, or (any other entrance) the check before a
    // switch.
    static void sendValidationRequestResultProcessingType(LoginType loginType, const UserModel& model,
                                                          bool success, const platform::Value& data,
                                                          std::int64_t code, const std::string& message,
                                                          EntranceType entranceType, FlowResult completion);

    // Verification codes. An invalid address or an empty number never reaches the server.
    static void sendEmailCode(const std::string& email, EntranceType entranceType, CodeSentResult completion);
    static void sendPhoneCode(const std::string& phone, const std::string& contryCode,
                              EntranceType entranceType, CodeSentResult completion);
    static void requestVerifyCode(const platform::Value& parameters, CodeSentResult completion);

    // Confirm/cancel alerts on the SDK's host controller.
    static void alertViewWithMessage(const std::string& message, const AlertResult& completion);
    static void alertViewWithAttributedMessage(const uikit::AttributedString& message,
                                               const AlertResult& completion);

    // The switch confirmation's text: the localized warning with the part that says what is lost in red.
    static uikit::AttributedString switchWarningText(const std::string& text);
};

}  // namespace corvane
