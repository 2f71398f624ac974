// The signed identity tokens the sign-in stand-ins hand over with a sign-in, as the real services do
// (Google's ID token, Apple's identity token, Facebook's authentication token), so that a publisher's server
// believes a sign-in only through a signature it can check:
//   "<header>.<claims>.<signature>", each part Base64url without padding; the header {"alg": "RS256", "typ":
//   "JWT"}; the claims "iss" (the service), "aud" (the game's client id at that service), "sub" (the user),
//   "iat" and "exp" (seconds since 1970), and "email" when the service shares it; the signature RSA PKCS #1
//   v1.5 over SHA-256 of "<header>.<claims>".
// The sign-in services sign with a key pair of their own. Its private key is a setting: the kit's device
// profile section "signingKey" (a PEM path), else the environment variable CORVANE_SIGNIN_KEY, else the
// development key of the build (dev-keys/signin-rsa2048-private.pem); the sandbox server holds the public
// half. A section may also script "tokenLifetime" (seconds; default one hour).
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace platform::identity_token {

inline constexpr const char* kGoogleIssuer = "https://accounts.google.com";
inline constexpr const char* kAppleIssuer = "https://appleid.apple.com";
inline constexpr const char* kFacebookIssuer = "https://www.facebook.com";

struct Claims {
    std::string issuer;
    std::string audience;
    std::string subject;
    std::optional<std::string> email;
};

// The signed token, with the key and lifetime of the kit's profile section; absent (with a log line) when the
// signing key is missing or unreadable, as a service that cannot sign hands over no token.
std::optional<std::string> issue(const Claims& claims, const Value& kitSection);

}  // namespace platform::identity_token
