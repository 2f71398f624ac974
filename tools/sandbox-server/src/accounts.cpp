// Accounts: guest creation, the logins by type, bind checks and binds, verification codes.
#include "endpoints.h"

#include "phone_number.h"

#include <algorithm>
#include <cctype>

namespace sandbox {

namespace {

constexpr const char* kSessionRefusedMsg = "Your session has expired. Please log in again.";
constexpr const char* kCodeRefusedMsg = "The verification code is wrong or has expired.";
constexpr const char* kCodeUsedUpMsg = "Too many wrong codes were tried. Please ask for a new code.";
constexpr const char* kTooManyFailuresMsg = "Too many wrong codes were tried. Please try again later.";

std::string trimmed(std::string text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// E-mail addresses, and Google accounts (known by theirs), are matched without regard to case, so a code sent
// to "A@x.com" serves "a@x.com".
std::string normalizedIdentity(const std::string& kind, std::string value) {
    value = trimmed(std::move(value));
    if (kind == "email" || kind == "google") {
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return value;
}

// The identity kind behind a login type name; google mail logs in as google.
std::optional<std::string> kindOfType(const std::string& type) {
    if (type == "email" || type == "mobile" || type == "facebook" || type == "google" || type == "apple") {
        return type;
    }
    if (type == "gmail") return std::string("google");
    return std::nullopt;
}

bool needsCode(const std::string& kind) {
    return kind == "email" || kind == "mobile";
}

// The sign-ins of the outside kits, believed only through the identity token the kit signed.
bool needsIdentityToken(const std::string& kind) {
    return kind == "google" || kind == "apple" || kind == "facebook";
}

// The user model's field that names an identity of this kind (Facebook identities are the profile's id).
std::string identityInExtension(const std::string& kind, const Json& extension) {
    const char* key = kind == "facebook" ? "userID" : kind.c_str();
    if (!extension.contains(key)) return {};
    const Json& value = extension[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

// The country calling code of a phone identity: the user model's "code", else the request's "code" field.
std::string countryCodeOf(const Json& extension, const EndpointRequest& req) {
    if (extension.contains("code")) {
        const Json& value = extension["code"];
        if (value.is_string() && !trimmed(value.get<std::string>()).empty()) return value.get<std::string>();
        if (value.is_number_unsigned()) return value.dump();
    }
    return req.field("code");
}

// A phone identity's key; empty when no number was given. A number without its country code, or one that is
// not a number, cannot be told apart from another person's and is refused.
std::string phoneKey(const std::string& countryCode, const std::string& number) {
    if (trimmed(number).empty()) return {};
    if (trimmed(countryCode).empty())
        throw MalformedRequest("Missing field: code (the country calling code)");
    auto phone = PhoneNumber::parse(countryCode, number);
    if (!phone) throw MalformedRequest("Invalid phone number");
    return phone->key();
}

// The identity a request claims: the user model's field of its kind, else the fallback field.
std::string claimedIdentity(const std::string& kind, const EndpointRequest& req, const Json& extension,
                            const std::string& fallbackField) {
    std::string value = identityInExtension(kind, extension);
    if (trimmed(value).empty()) value = req.field(fallbackField);
    if (kind == "mobile") return phoneKey(countryCodeOf(extension, req), value);
    return normalizedIdentity(kind, value);
}

// A request's identity, or the refusal to answer. A kit's sign-in is the verified token's subject (Google:
// its e-mail address); what the request claims besides must be the same identity, or it is someone else's.
struct Identity {
    std::string value;
    std::optional<Answer> refusal;
};

Identity identityOf(EndpointContext& ctx, const std::string& kind, const EndpointRequest& req,
                    const std::string& fallbackField) {
    const Json extension = req.extension();
    std::string claimed = claimedIdentity(kind, req, extension, fallbackField);
    if (!needsIdentityToken(kind)) return {std::move(claimed), std::nullopt};
    const Json token = extension.contains("idToken") ? extension["idToken"] : Json();
    TokenRefusal why = TokenRefusal::Missing;
    auto verified = ctx.signIn && token.is_string()
                        ? ctx.signIn->verify(token.get<std::string>(), kind,
                                             ctx.config->signInAudiences.count(kind)
                                                 ? ctx.config->signInAudiences.at(kind)
                                                 : std::vector<std::string>(),
                                             ctx.now, &why)
                        : std::nullopt;
    if (!verified) return {{}, refusal(kIdentityRefused, refusalText(why))};
    std::string identity = kind == "google" ? normalizedIdentity(kind, verified->email) : verified->subject;
    if (identity.empty()) {
        return {{},
                refusal(kIdentityRefused, "The Google sign-in's identity token carries no e-mail address.")};
    }
    if (!claimed.empty() && claimed != identity) {
        return {{}, refusal(kIdentityRefused, "The sign-in's identity token is for another user.")};
    }
    return {std::move(identity), std::nullopt};
}

// What the answers show of an identity: a phone number as the player typed it, without the country code.
std::string shownIdentity(const std::string& kind, const std::string& value) {
    if (kind != "mobile") return value;
    auto phone = PhoneNumber::fromKey(value);
    return phone ? phone->digits : value;
}

// Nothing when the code is accepted, else the refusal to answer.
std::optional<Answer> codeRefusal(EndpointContext& ctx, const std::string& address, const char* purpose,
                                  const std::string& code, bool consume) {
    const Config& config = *ctx.config;
    const CodeAttemptLimits limits{config.codeMaxWrongAttempts, config.codeMaxFailuresPerClientPerHour};
    switch (ctx.store.checkCode(address, purpose, trimmed(code), ctx.client, ctx.now, consume, limits)) {
        case CodeCheck::Accepted:
            return std::nullopt;
        case CodeCheck::Refused:
            return refusal(kCodeRefused, kCodeRefusedMsg);
        case CodeCheck::UsedUp:
            return refusal(kCodeRefused, kCodeUsedUpMsg);
        case CodeCheck::TooManyFailures:
            return refusal(kTooManyCodes, kTooManyFailuresMsg);
    }
    return refusal(kCodeRefused, kCodeRefusedMsg);
}

bool looksLikeEmail(const std::string& text) {
    auto at = text.find('@');
    return at != std::string::npos && at > 0 && text.find('.', at) != std::string::npos &&
           text.find_first_of(" \t\r\n") == std::string::npos;
}

std::string masked(const std::string& address) {
    if (address.size() <= 2) return "***";
    auto at = address.find('@');
    if (at != std::string::npos) return address.substr(0, 1) + "***" + address.substr(at);
    return "***" + address.substr(address.size() - 2);
}

Answer unknownType(const std::string& type) {
    return refusal(kBadRequest, type.empty() ? "Missing field: type" : "Unknown login type: " + type);
}

}  // namespace

std::string normalizedAddress(const std::string& address) {
    if (address.find('@') != std::string::npos) return normalizedIdentity("email", address);
    if (auto phone = PhoneNumber::fromKey(trimmed(address))) return phone->key();
    if (auto digits = phoneDigits(address)) return *digits;
    return trimmed(address);
}

Json EndpointRequest::extension() const {
    auto it = fields.find("extension");
    if (it == fields.end() || trimmed(it->second).empty()) return Json::object();
    std::optional<Json> parsed = parseOutsideJson(it->second);
    if (!parsed) throw MalformedRequest("Malformed field: extension (not JSON, or nested too deeply)");
    return parsed->is_object() ? std::move(*parsed) : Json::object();
}

Json userResult(EndpointContext& ctx, const Account& account, const std::string& token, bool created) {
    Json user = Json::object();
    user["uid"] = std::to_string(account.uid);
    user["username"] = account.username;
    user["token"] = token;
    for (const char* kind : {"email", "mobile", "facebook", "google", "apple"}) {
        auto it = account.identities.find(kind);
        user[kind] = it == account.identities.end() ? std::string() : shownIdentity(kind, it->second);
    }
    user["popup"] = ctx.config->popupFor(ctx.baseUrl);
    user["is_new"] = created ? 1 : 0;
    return user;
}

std::string sessionToken(const EndpointRequest& req) {
    // The envelope moves the token into the header; a client that leaves it in the fields is accepted too.
    return req.token.empty() ? req.field("token") : req.token;
}

std::optional<Account> sessionAccount(EndpointContext& ctx, const EndpointRequest& req) {
    auto uid = ctx.store.sessionAccount(sessionToken(req));
    if (!uid) return std::nullopt;
    const std::string claimed = trimmed(req.field("uid"));
    if (!claimed.empty() && claimed != std::to_string(*uid)) return std::nullopt;
    return ctx.store.account(*uid);
}

Answer createUser(EndpointContext& ctx, const EndpointRequest& req) {
    const std::string type = req.field("type");
    if (type != "reg")
        return refusal(kBadRequest, type.empty() ? "Missing field: type" : "Unknown type: " + type);
    Account account = ctx.store.createGuest(req.field("devid"), ctx.now);
    std::string token = ctx.store.issueSession(account.uid, ctx.now);
    return success(userResult(ctx, account, token, true));
}

namespace {

Answer silentLogin(EndpointContext& ctx, const EndpointRequest& req) {
    auto account = sessionAccount(ctx, req);
    const std::string username = req.field("username");
    if (!account || req.field("uid").empty() || (!username.empty() && username != account->username)) {
        return refusal(kSessionRefused, kSessionRefusedMsg);
    }
    const std::string token = sessionToken(req);
    return success(userResult(ctx, *account, token, false));
}

}  // namespace

Answer loginUser(EndpointContext& ctx, const EndpointRequest& req) {
    const std::string type = req.field("type");
    if (type == "login") return silentLogin(ctx, req);
    auto kind = kindOfType(type);
    if (!kind) return unknownType(type);
    const Identity found = identityOf(ctx, *kind, req, "username");
    if (found.refusal) return *found.refusal;
    const std::string& identity = found.value;
    if (identity.empty()) return refusal(kBadRequest, "Missing field: username");
    if (needsCode(*kind)) {
        if (auto refused = codeRefusal(ctx, identity, "login", req.field("verify"), true)) return *refused;
    }
    bool created = false;
    Account account = ctx.store.loginWithIdentity(*kind, identity, req.field("devid"), ctx.now, &created);
    std::string token = ctx.store.issueSession(account.uid, ctx.now);
    return success(userResult(ctx, account, token, created));
}

namespace {

// "chkbind": does the identity belong to an account? A code that comes with the check is checked but kept,
// because the login of the switch that follows sends it again and uses it up.
Answer checkBind(EndpointContext& ctx, const EndpointRequest& req, const std::string& kind) {
    const Identity found = identityOf(ctx, kind, req, "uid");
    if (found.refusal) return *found.refusal;
    const std::string& identity = found.value;
    if (identity.empty()) return refusal(kBadRequest, "Missing field: uid");
    if (needsCode(kind)) {
        if (auto refused = codeRefusal(ctx, identity, "login", req.field("verify"), false)) return *refused;
    }
    if (!ctx.store.accountOfIdentity(kind, identity)) {
        return {kSessionRefused, "This sign-in is not linked to an account yet; logging in creates one.",
                Json{{"bound", 0}, {"type", kind}}};
    }
    return success(Json{{"bound", 1}, {"type", kind}});
}

Answer bindIdentityToAccount(EndpointContext& ctx, const EndpointRequest& req, const std::string& kind) {
    auto account = sessionAccount(ctx, req);
    if (!account || req.field("uid").empty()) return refusal(kSessionRefused, kSessionRefusedMsg);
    const Identity found = identityOf(ctx, kind, req, "username");
    if (found.refusal) return *found.refusal;
    const std::string& identity = found.value;
    if (identity.empty()) return refusal(kBadRequest, "Missing identity to bind (extension)");
    const std::string code = req.field("verify");
    if (needsCode(kind)) {
        if (auto refused = codeRefusal(ctx, identity, "bind", code, false)) return *refused;
    }
    switch (ctx.store.bindIdentity(account->uid, kind, identity, ctx.now)) {
        case BindOutcome::BoundToOther:
            return refusal(kBoundElsewhere,
                           "This " + kind + " sign-in is already linked to another account.");
        case BindOutcome::KindTaken:
            return refusal(kBoundElsewhere,
                           "This account already has a different " + kind + " sign-in linked.");
        case BindOutcome::Bound:
        case BindOutcome::AlreadyBoundHere:
            break;
    }
    if (needsCode(kind)) codeRefusal(ctx, identity, "bind", code, true);  // accepted just before: uses it up
    account = ctx.store.account(account->uid);
    const std::string token = sessionToken(req);
    return success(userResult(ctx, *account, token, false), "bound");
}

}  // namespace

Answer vendorUser(EndpointContext& ctx, const EndpointRequest& req) {
    const std::string type = req.field("type");
    auto kind = kindOfType(type);
    if (!kind) return unknownType(type);
    if (req.field("chkbind") == "1") return checkBind(ctx, req, *kind);
    return bindIdentityToAccount(ctx, req, *kind);
}

Answer sendVerifyCode(EndpointContext& ctx, const EndpointRequest& req) {
    const std::string drive = req.field("drive");
    const std::string type = req.field("type");
    if (drive != "email" && drive != "mobile")
        return refusal(kBadRequest, "Field drive must be email or mobile");
    if (type != "0" && type != "2") return refusal(kBadRequest, "Field type must be 0 (bind) or 2");
    std::string address;
    if (drive == "email") {
        address = normalizedIdentity(drive, req.field("username"));
        if (!looksLikeEmail(address)) return refusal(kBadRequest, "Invalid e-mail address");
    } else {
        address = phoneKey(req.field("code"), req.field("username"));
        if (address.empty()) return refusal(kBadRequest, "Invalid phone number");
    }
    const Config& config = *ctx.config;
    const std::string code = randomDigits(6);
    const CodeSendLimits limits{config.codeTtlSeconds, config.codeMinIntervalSeconds, config.codeMaxPerHour,
                                config.codeMaxPerClientPerHour, config.codeMaxPerAccountPerHour};
    // A session that comes with the request makes its account one of the askers, wherever it asks from.
    const CodeRequester requester{ctx.client, ctx.store.sessionAccount(sessionToken(req))};
    const IssuedCode issued =
        ctx.store.issueCode(address, drive, type == "0" ? "bind" : "login", code, requester, ctx.now, limits);
    switch (issued.outcome) {
        case CodeIssue::TooSoon:
            return refusal(kTooManyCodes, "A code was sent a moment ago. Please wait before asking again.");
        case CodeIssue::TooMany:
            return refusal(kTooManyCodes,
                           "Too many codes were asked for this address. Please try again later.");
        case CodeIssue::TooManyFromClient:
            return refusal(kTooManyCodes,
                           "Too many codes were asked from this device. Please try again later.");
        case CodeIssue::TooManyForAccount:
            return refusal(kTooManyCodes,
                           "Too many codes were asked for this account. Please try again later.");
        case CodeIssue::Issued:
            ctx.outbox.deliver(address, {issued.id, code, ctx.now + config.codeTtlSeconds}, ctx.now);
            break;
    }
    // The code itself never reaches a log: the developer reads it from the development endpoint.
    if (ctx.notice) {
        ctx.notice("verification code sent to " + masked(address) +
                   (ctx.devEndpoints ? " (read it at GET /dev/codes/latest?username=...)"
                                     : " (development endpoints are off)"));
    }
    return success(Json{{"drive", drive}, {"expires_in", config.codeTtlSeconds}}, "sent");
}

}  // namespace sandbox
