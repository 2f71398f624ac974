/*
 * Checks identity tokens against one loaded public key. load() reads the key once into a verifier.
 * verify() splits a token at its two dots, decodes the three parts and checks the signature over
 * the first two. It then checks the issuer, audience, expiry and subject claims in that order,
 * stopping at the first that fails; the refusal reported names that failure, and refusalText()
 * turns it into a message. The verifier holds nothing but the key, so verify() is const.
 */
#include "identity_tokens.h"

#include "development_keys.h"
#include "envelope.h"
#include "file_input.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>

namespace sandbox {

// Owns the loaded key and frees it on destruction, so the key lives exactly as long as its
// verifier.
struct IdentityTokenVerifier::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

// Defined here, where Key is complete, so the unique_ptr to it can be destroyed.
IdentityTokenVerifier::~IdentityTokenVerifier() = default;

std::string defaultSignInKeyPath() {
    return developmentKeyPath("signin-rsa2048-public.pem");
}

// An unknown kind gets an empty issuer, which verify() refuses as a wrong issuer.
std::string identityTokenIssuer(const std::string& kind) {
    if (kind == "google") return "https://accounts.google.com";
    if (kind == "apple") return "https://appleid.apple.com";
    if (kind == "facebook") return "https://www.facebook.com";
    return {};
}

std::string refusalText(TokenRefusal refusal) {
    switch (refusal) {
        case TokenRefusal::Missing:
            return "The sign-in came without its identity token.";
        case TokenRefusal::Malformed:
            return "The sign-in's identity token cannot be read.";
        case TokenRefusal::BadSignature:
            return "The sign-in's identity token is not signed by the sign-in service.";
        case TokenRefusal::WrongIssuer:
            return "The sign-in's identity token is from another sign-in service.";
        case TokenRefusal::WrongAudience:
            return "The sign-in's identity token was issued for another app.";
        case TokenRefusal::Expired:
            return "The sign-in's identity token has expired. Please sign in again.";
        case TokenRefusal::NoSubject:
            return "The sign-in's identity token names no user.";
    }
    // Reached only for a value outside the enumerators, since each named one returns above.
    return "The sign-in could not be verified.";
}

std::shared_ptr<IdentityTokenVerifier> IdentityTokenVerifier::load(const std::string& path,
                                                                   std::string* error) {
    EVP_PKEY* pkey = loadPublicKeyFile(path, "the sign-in services'", error);
    if (!pkey) return nullptr;
    // The constructor is private, so the verifier is made with new rather than make_shared; on
    // failure the error text is left to loadPublicKeyFile.
    std::shared_ptr<IdentityTokenVerifier> verifier(new IdentityTokenVerifier);
    verifier->key_ = std::make_unique<Key>();
    verifier->key_->pkey = pkey;
    return verifier;
}

namespace {

// Base64url without padding, as the token's parts are written; only that alphabet is accepted.
std::optional<std::string> base64UrlDecode(std::string_view part) {
    // An empty part is refused, and so is a length one past a multiple of four, since one
    // character of six bits cannot end a byte: "abcde" is refused, while "abcdef" is padded to
    // "abcdef==" below.
    if (part.empty() || part.size() % 4 == 1) return std::nullopt;
    std::string standard;
    standard.reserve(part.size() + 3);
    for (char c : part) {
        if (c == '-') {
            standard.push_back('+');
        } else if (c == '_') {
            standard.push_back('/');
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            standard.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    return base64Decode(standard);
}

bool audienceMatches(const Json& aud, const std::vector<std::string>& audiences) {
    auto known = [&](const Json& value) {
        return value.is_string() &&
               std::find(audiences.begin(), audiences.end(), value.get<std::string>()) != audiences.end();
    };
    // An array audience matches when any string in it is known; non-string entries and a missing
    // "aud" (null) never match.
    if (aud.is_array()) return std::any_of(aud.begin(), aud.end(), known);
    return known(aud);
}

// Tokens are short; anything much longer is not one, and is refused before any decoding.
constexpr size_t kMaxTokenLength = 16 * 1024;

}  // namespace

std::optional<VerifiedIdentity> IdentityTokenVerifier::verify(const std::string& token,
                                                              const std::string& kind,
                                                              const std::vector<std::string>& audiences,
                                                              int64_t now, TokenRefusal* refusal) const {
    auto refuse = [&](TokenRefusal why) -> std::optional<VerifiedIdentity> {
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    if (token.empty()) return refuse(TokenRefusal::Missing);
    if (token.size() > kMaxTokenLength) return refuse(TokenRefusal::Malformed);
    const size_t first = token.find('.');
    // The second dot is searched only after a first was found; with fewer than two dots, second
    // stays npos.
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    // Exactly three parts: "a.b.c" passes, while "a.b" and "a.b.c.d" are Malformed.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
        return refuse(TokenRefusal::Malformed);
    }
    // An unsigned token (nothing after the last dot) is no service's, whatever its header says.
    if (second + 1 == token.size()) return refuse(TokenRefusal::BadSignature);
    // An empty header or claims part fails here too, since base64UrlDecode refuses empty input.
    auto headerText = base64UrlDecode(std::string_view(token).substr(0, first));
    auto claimsText = base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
    auto signature = base64UrlDecode(std::string_view(token).substr(second + 1));
    if (!headerText || !claimsText || !signature) return refuse(TokenRefusal::Malformed);
    // The decoded texts go through the nesting bound, and anything but two JSON objects is
    // Malformed.
    std::optional<Json> header = parseOutsideJson(*headerText);
    std::optional<Json> claims = parseOutsideJson(*claimsText);
    if (!header || !claims || !header->is_object() || !claims->is_object()) {
        return refuse(TokenRefusal::Malformed);
    }
    // The algorithm is fixed here, not taken from the token: a token that names another ("none", an HMAC
    // keyed with the public key) is not one of the services'.
    if (header->value("alg", Json()) != "RS256") return refuse(TokenRefusal::BadSignature);

    // The signature covers the token's own text up to the second dot, "<header>.<claims>" as sent,
    // not the decoded parts.
    const std::string_view signedPart = std::string_view(token).substr(0, second);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // A failure to make the context, to initialise it or to verify all count as a bad signature;
    // the context is freed in each case.
    const bool valid =
        ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!valid) return refuse(TokenRefusal::BadSignature);

    // An unknown kind's expected issuer is empty, and the second test refuses it even when the
    // claim is an empty string too.
    if (claims->value("iss", Json()) != identityTokenIssuer(kind) || identityTokenIssuer(kind).empty()) {
        return refuse(TokenRefusal::WrongIssuer);
    }
    if (!audienceMatches(claims->value("aud", Json()), audiences)) return refuse(TokenRefusal::WrongAudience);
    // exp must be a number strictly after now: a token expiring at the very second now is refused,
    // as is a missing or string exp.
    const Json exp = claims->value("exp", Json());
    if (!exp.is_number() || exp.get<double>() <= static_cast<double>(now))
        return refuse(TokenRefusal::Expired);
    const Json sub = claims->value("sub", Json());
    if (!sub.is_string() || sub.get<std::string>().empty()) return refuse(TokenRefusal::NoSubject);

    VerifiedIdentity identity;
    identity.subject = sub.get<std::string>();
    // A non-string email claim is ignored, leaving email empty rather than refusing the token.
    const Json email = claims->value("email", Json());
    if (email.is_string()) identity.email = email.get<std::string>();
    return identity;
}

}  // namespace sandbox
