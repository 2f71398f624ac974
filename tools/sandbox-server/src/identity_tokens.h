// The signed identity tokens that the sign-in kits hand over (Google's ID token, Apple's identity token,
// Facebook's authentication token): "<header>.<claims>.<signature>", each part Base64url without padding, the
// header {"alg": "RS256"}, the signature RSA PKCS #1 v1.5 over SHA-256 of "<header>.<claims>". A sign-in is
// believed only through one: the signature must hold under the sign-in services' public key (a setting:
// ServerOptions::signInKeyPath, default the project's development key), the issuer must be the kind's, the
// audience one of the game's client ids, the token unexpired and its subject present. The identity is then
// the token's, never the request's.
#pragma once

#include "json_input.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct VerifiedIdentity {
    std::string subject;  // the kit's user id ("sub")
    std::string email;    // the "email" claim; empty when the token has none
};

// Why a token was not believed, for the refusal's message.
enum class TokenRefusal { Missing, Malformed, BadSignature, WrongIssuer, WrongAudience, Expired, NoSubject };

class IdentityTokenVerifier {
  public:
    static std::shared_ptr<IdentityTokenVerifier> load(const std::string& publicKeyPath, std::string* error);
    ~IdentityTokenVerifier();

    // The identity of a token of the sign-in kind ("google", "apple", "facebook") for one of `audiences` at
    // `now` (seconds); the refusal otherwise.
    std::optional<VerifiedIdentity> verify(const std::string& token, const std::string& kind,
                                           const std::vector<std::string>& audiences, int64_t now,
                                           TokenRefusal* refusal) const;

  private:
    IdentityTokenVerifier() = default;
    struct Key;
    std::unique_ptr<Key> key_;
};

// The issuer each kind's tokens carry ("iss").
std::string identityTokenIssuer(const std::string& kind);

std::string refusalText(TokenRefusal refusal);

std::string defaultSignInKeyPath();

}  // namespace sandbox
