// What a sign-in kit hands over with a successful sign-in: the value the account flows send (the Google
// account's e-mail, the Apple user identifier) and the identity token the kit signed for it. The publisher's
// server believes the token, not the value, so the flows forward both.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct SignInIdentity {
    std::optional<std::string> value;
    std::optional<std::string> identityToken;
};

// (success, what the kit handed over). Failure carries an empty identity.
using SignInIdentityCompletion = std::function<void(bool success, const SignInIdentity& identity)>;

}  // namespace corvane
