// AppleLogin: runs Sign in with Apple and answers with the Apple user identifier, which the account flows
// send as the `apple` field of a UserModel. Called by the user-center, bind and switch menus.
//
// Only a successful Apple ID credential, an unexpected kind of credential and a system without the service
// answer the completion; errors and cancellation are logged, because the menus act only on success.
#pragma once

#include "platform/services/apple_auth.h"
#include "sdk/account/sign_in_identity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class AppleLogin : public platform::apple_auth::AuthorizationControllerDelegate,
                   public platform::apple_auth::PresentationContextProviding,
                   public std::enable_shared_from_this<AppleLogin> {
  public:
    using Completion = std::function<void(bool success, const std::optional<std::string>& value)>;

    static std::shared_ptr<AppleLogin> sharedLogin();
    static void signIn(Completion completion);
    // The same sign-in, answered with the user identifier and the identity token the system signed for it
    // (what the account flows forward to the server).
    static void signInForIdentity(SignInIdentityCompletion completion);

    void signInWithCompletion(Completion completion);
    void signInWithIdentityCompletion(SignInIdentityCompletion completion);

    // The completion of the latest sign-in; kept after use, so a later answer still reaches it.
    SignInIdentityCompletion loginCompletion;

    void didCompleteWithAuthorization(platform::apple_auth::AuthorizationController& controller,
                                      const platform::apple_auth::Credential& credential) override;
    void didCompleteWithError(platform::apple_auth::AuthorizationController& controller,
                              const platform::apple_auth::AuthorizationError& error) override;
    bool hasPresentationAnchor(platform::apple_auth::AuthorizationController& controller) override;

    // The player-facing text of an authorization error code (1000 to 1004); empty for any other code.
    static std::string errorText(int code);

    // The user defaults key of the latest signed-in Apple user identifier.
    static constexpr const char* kUserIdentifierKey = "userIdentifier";

  private:
    AppleLogin() = default;
};

}  // namespace corvane
