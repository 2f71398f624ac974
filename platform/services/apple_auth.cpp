/*
 * Answers Sign in with Apple requests from the device profile's "apple" section instead of showing
 * a system sheet. performRequests first records the scopes of its requests in a process-wide
 * journal under a mutex. It then queues a main-thread block that holds the controller through
 * shared_from_this and checks the system version, the presentation anchor and a scripted error, in
 * that order. If all pass, it builds a credential for the delegate. The journal is shared by all
 * controllers and is read only through journal().
 */
#include "platform/services/apple_auth.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/identity_token.h"
#include "platform/services/service_support.h"

#include <algorithm>
#include <mutex>

namespace platform::apple_auth {

namespace {

// Guards journalState. Both are function-local statics, so they are made on first use.
std::mutex& journalMutex() {
    static std::mutex m;
    return m;
}

Value& journalState() {
    static Value j = Value::array();
    return j;
}

// True when any request lists the scope. For example, requests [{"email"}] with scope "full_name"
// gives false.
bool asked(const std::vector<AppleIDRequest>& requests, const char* scope) {
    return std::any_of(requests.begin(), requests.end(), [scope](const AppleIDRequest& r) {
        return std::find(r.requestedScopes.begin(), r.requestedScopes.end(), scope) !=
               r.requestedScopes.end();
    });
}

// Only the answer "error" yields an error; a missing answer counts as "appleID". A missing
// errorCode gives 1001 (cancelled), and the description embeds the code, e.g. "(error 1004.)".
std::optional<AuthorizationError> scriptedError(const Value& script) {
    if (nonEmptyText(field(script, "answer")).value_or("appleID") != "error") return std::nullopt;
    int code = static_cast<int>(integerValue(field(script, "errorCode")).value_or(kErrorCanceled));
    return AuthorizationError{code,
                              "The operation couldn't be completed. (error " + std::to_string(code) + ".)"};
}

// Any answer other than "password" or "other", including unknown text, produces an Apple ID
// credential. The e-mail is set before the token is issued, so the token carries an e-mail only
// when a request asked for that scope.
Credential scriptedCredential(const Value& script, const std::vector<AppleIDRequest>& requests) {
    std::string answer = nonEmptyText(field(script, "answer")).value_or("appleID");
    std::string user = nonEmptyText(field(script, "user")).value_or("001234.corvaneplayer.0001");
    if (answer == "password") return PasswordCredential{user, "scripted-password"};
    if (answer == "other") return OtherCredential{"singleSignOn"};
    AppleIDCredential credential{user, std::nullopt, std::nullopt, std::nullopt};
    if (asked(requests, kScopeEmail)) credential.email = nonEmptyText(field(script, "email"));
    if (asked(requests, kScopeFullName)) credential.fullName = nonEmptyText(field(script, "fullName"));
    // A missing bundle identifier becomes an empty audience in the token.
    const std::string bundleID =
        nonEmptyText(Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier")).value_or("");
    credential.identityToken =
        identity_token::issue({identity_token::kAppleIssuer, bundleID, user, credential.email}, script);
    return credential;
}

}  // namespace

std::shared_ptr<AuthorizationController> AuthorizationController::create(
    std::vector<AppleIDRequest> requests) {
    // Uses new because the constructor is private. Controllers must come from here, since
    // performRequests needs shared ownership for shared_from_this.
    return std::shared_ptr<AuthorizationController>(new AuthorizationController(std::move(requests)));
}

bool AuthorizationController::isAvailable() {
    return DeviceProfile::systemVersionAtLeast(13);
}

void AuthorizationController::performRequests() {
    {
        std::lock_guard lock(journalMutex());
        Value scopes = Value::array();
        // One array per performRequests call, holding each request's scope list. Two requests
        // asking for email and nothing give [["email"],[]].
        for (const auto& request : requests_) scopes.push_back(request.requestedScopes);
        journalState().push_back(scopes);
    }
    // The captured shared pointer keeps the controller alive until the block runs, even after the
    // caller drops its own pointer.
    dispatchAsyncMain([self = shared_from_this()] {
        auto receiver = self->delegate.lock();
        // With the delegate already gone, no check runs and nobody is answered.
        if (!receiver) return;
        // The script is read when the block runs, so profile changes made after performRequests
        // still affect the answer.
        Value script = services_support::profileValue("apple");
        auto provider = self->presentationContextProvider.lock();
        if (!isAvailable()) {
            receiver->didCompleteWithError(*self, {kErrorUnknown, "Sign in with Apple is not available"});
            return;
        }
        // A provider that is gone, or that answers false, is reported as not handled (1003).
        if (!provider || !provider->hasPresentationAnchor(*self)) {
            receiver->didCompleteWithError(*self,
                                           {kErrorNotHandled, "No window to present the request from"});
            return;
        }
        if (auto error = scriptedError(script)) {
            receiver->didCompleteWithError(*self, *error);
            return;
        }
        receiver->didCompleteWithAuthorization(*self, scriptedCredential(script, self->requests_));
    });
}

// Returns a copy taken under the lock, so the caller can read it while other controllers append.
Value AuthorizationController::journal() {
    std::lock_guard lock(journalMutex());
    return journalState();
}

}  // namespace platform::apple_auth
