/*
 * Runs Sign in with Apple through the platform authorization controller, using one process-wide
 * instance as both the controller's delegate and its presentation provider. A sign-in first stores
 * its completion in loginCompletion and then starts a controller that asks for e-mail and full
 * name. The delegate callbacks later answer that stored completion. An Apple ID credential's user
 * identifier is saved to user defaults and answered together with its identity token. A password
 * credential is only logged, any other credential answers failure, and errors are only logged.
 */
#include "sdk/account/apple_login.h"

#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/account/presenting.h"

namespace corvane {

namespace auth = platform::apple_auth;
using platform::systemLog;

std::shared_ptr<AppleLogin> AppleLogin::sharedLogin() {
    // The shared_ptr is allocated once and never freed, so the instance lives for the whole
    // process. The object must be owned by a shared_ptr so that weak_from_this returns a usable
    // reference.
    static auto* login = new std::shared_ptr<AppleLogin>(new AppleLogin());
    return *login;
}

void AppleLogin::signIn(Completion completion) {
    sharedLogin()->signInWithCompletion(std::move(completion));
}

void AppleLogin::signInForIdentity(SignInIdentityCompletion completion) {
    sharedLogin()->signInWithIdentityCompletion(std::move(completion));
}

void AppleLogin::signInWithCompletion(Completion completion) {
    if (!completion) {
        // A null completion still runs the sign-in, so the identifier still reaches user defaults.
        // Wrapping a null function in the lambda below would instead throw bad_function_call when
        // it is called.
        signInWithIdentityCompletion(nullptr);
        return;
    }
    signInWithIdentityCompletion(
        [completion = std::move(completion)](bool success, const SignInIdentity& identity) {
            // Only the identity's first field, the user identifier, is passed on; the identity
            // token is dropped.
            completion(success, identity.value);
        });
}

void AppleLogin::signInWithIdentityCompletion(SignInIdentityCompletion completion) {
    // This is stored before the availability check, so it replaces the previous sign-in's
    // completion even when no request follows.
    loginCompletion = std::move(completion);
    if (!auth::AuthorizationController::isAvailable()) {
        if (loginCompletion) loginCompletion(false, {});
        return;
    }
    auto controller = auth::AuthorizationController::create(
        {auth::AppleIDRequest{{auth::kScopeEmail, auth::kScopeFullName}}});
    // These are weak references, so the controller does not keep the login alive.
    controller->delegate = weak_from_this();
    controller->presentationContextProvider = weak_from_this();
    controller->performRequests();
}

void AppleLogin::didCompleteWithAuthorization(auth::AuthorizationController& /*controller*/,
                                              const auth::Credential& credential) {
    if (const auto* appleID = std::get_if<auth::AppleIDCredential>(&credential)) {
        systemLog("userIdentifier - " + appleID->user);
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(kUserIdentifierKey, appleID->user);
        // The identifier is written out before the completion runs.
        defaults.synchronize();
        if (loginCompletion) loginCompletion(true, {appleID->user, appleID->identityToken});
        return;
    }
    if (const auto* password = std::get_if<auth::PasswordCredential>(&credential)) {
        // The user name only: the password must never reach the log.
        systemLog("username - " + password->user);
        // Returns without answering loginCompletion.
        return;
    }
    systemLog("授权信息不符");
    if (loginCompletion) loginCompletion(false, {});
}

void AppleLogin::didCompleteWithError(auth::AuthorizationController& /*controller*/,
                                      const auth::AuthorizationError& error) {
    systemLog("错误信息  " + error.description);
    // No completion is answered here. For a code outside the five listed in errorText, the second
    // line carries only its prefix.
    systemLog("errorMsg - " + errorText(error.code));
}

bool AppleLogin::hasPresentationAnchor(auth::AuthorizationController& /*controller*/) {
    return hasKeyWindow();
}

std::string AppleLogin::errorText(int code) {
    // Each of the five known codes gets its own message; any other code gives an empty string.
    switch (code) {
        case auth::kErrorUnknown:
            return "授权请求发生未知原因错误";
        case auth::kErrorCanceled:
            return "您取消了授权请求";
        case auth::kErrorInvalidResponse:
            return "授权请求无响应";
        case auth::kErrorNotHandled:
            return "未能处理授权请求";
        case auth::kErrorFailed:
            return "授权请求失败";
        default:
            return "";
    }
}

}  // namespace corvane
