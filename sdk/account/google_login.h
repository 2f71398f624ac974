// GoogleLogin: signs the player in with the Google sign-in kit and answers with the Google account's e-mail,
// which the account flows send as the `google` field of a UserModel. The SDK entry configures Firebase
// through it at launch; the user-center, bind and switch menus call signIn.
#pragma once

#include "sdk/account/sign_in_identity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class GoogleLogin : public std::enable_shared_from_this<GoogleLogin> {
  public:
    // (success, the account's e-mail). Success may come without an e-mail when the profile has none.
    using Completion = std::function<void(bool success, const std::optional<std::string>& value)>;

    static std::shared_ptr<GoogleLogin> sharedLogin();

    // Configures Firebase's default app from the game's Firebase settings file.
    static void configure();
    static void signIn(Completion completion);
    // The same sign-in, answered with the e-mail and the ID token the kit signed for it (what the account
    // flows forward to the server).
    static void signInForIdentity(SignInIdentityCompletion completion);
    // Hands a URL to the sign-in kit; the answer is not needed by anyone.
    static void handleURL(const std::string& url);

    void signInWithCompletion(Completion completion);
    void signInWithIdentityCompletion(SignInIdentityCompletion completion);

  private:
    GoogleLogin() = default;
};

}  // namespace corvane
