/*
 * Builds and RS256-signs a JWT-style identity token from claims plus a kit's profile section,
 * which supplies the token lifetime and, optionally, the path of the PEM signing key. Without a
 * readable key or a produced signature no token is returned.
 */
#include "platform/services/identity_token.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/development_files.h"
#include "platform/foundation/system_log.h"
#include "platform/security/crypto.h"

#include <chrono>
#include <cstdlib>

namespace platform::identity_token {

namespace {

constexpr double kDefaultLifetimeSeconds = 3600;

// Standard Base64 turned into Base64url: trailing '=' padding is dropped and '+' and '/' become
// '-' and '_'.
std::string base64Url(std::string_view bytes) {
    std::string text = crypto::base64Encode(crypto::bytesOf(bytes));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

// The signing key is a setting: the kit's section, then the environment, then the development key of the
// package's share folder.
std::optional<std::string> signingKeyPem(const Value& kitSection) {
    std::string path = nonEmptyText(field(kitSection, "signingKey")).value_or("");
    if (path.empty()) {
        const char* env = std::getenv("CORVANE_SIGNIN_KEY");
        // An empty environment variable counts as unset; when no development file is found the
        // path stays empty and no key is read.
        path = env && *env ? env : developmentFile("dev-keys/signin-rsa2048-private.pem").value_or("");
    }
    return path.empty() ? std::nullopt : AppSandbox::readFile(path);
}

double lifetimeOf(const Value& kitSection) {
    const Value& lifetime = field(kitSection, "tokenLifetime");
    // Only a JSON number counts; text or any other value gives one hour.
    return lifetime.is_number() ? lifetime.get<double>() : kDefaultLifetimeSeconds;
}

}  // namespace

std::optional<std::string> issue(const Claims& claims, const Value& kitSection) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Value body = {{"iss", claims.issuer},
                  {"aud", claims.audience},
                  {"sub", claims.subject},
                  {"iat", now},
                  {"exp", now + static_cast<long long>(lifetimeOf(kitSection))}};
    if (claims.email) body["email"] = *claims.email;
    const std::string signedPart =
        base64Url(Value{{"alg", "RS256"}, {"typ", "JWT"}}.dump()) + "." + base64Url(body.dump());
    auto pem = signingKeyPem(kitSection);
    // The signature covers exactly the header and claims text joined by a dot, as they appear in
    // the token.
    auto signature = pem ? crypto::rsaSha256Sign(*pem, crypto::bytesOf(signedPart)) : std::nullopt;
    if (!signature) {
        systemLog("Sign-in: the sign-in services' signing key is missing or unreadable; no identity token");
        return std::nullopt;
    }
    return signedPart + "." + base64Url(crypto::textOf(*signature));
}

}  // namespace platform::identity_token
