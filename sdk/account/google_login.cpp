/*
 * Signs in with Google using the client ID from Firebase's default options, through one
 * process-wide instance. signIn and signInForIdentity forward to that instance, and the value-only
 * form wraps its completion around the identity form. Each sign-in reconfigures the shared sign-in
 * kit with the client ID and presents from the current presenting controller. It answers with the
 * account's e-mail and ID token, or with failure.
 */
#include "sdk/account/google_login.h"

#include "platform/services/google_signin.h"
#include "sdk/account/presenting.h"

namespace corvane {

namespace google = platform::google;

std::shared_ptr<GoogleLogin> GoogleLogin::sharedLogin() {
    // The instance is owned by a shared_ptr so that weak_from_this in the sign-in callback is
    // usable.
    static auto* login = new std::shared_ptr<GoogleLogin>(new GoogleLogin());
    return *login;
}

void GoogleLogin::configure() {
    google::FirebaseApp::configure();
}

void GoogleLogin::signIn(Completion completion) {
    sharedLogin()->signInWithCompletion(std::move(completion));
}

void GoogleLogin::signInForIdentity(SignInIdentityCompletion completion) {
    sharedLogin()->signInWithIdentityCompletion(std::move(completion));
}

void GoogleLogin::handleURL(const std::string& url) {
    (void)google::SignIn::shared().handleURL(url);
}

void GoogleLogin::signInWithCompletion(Completion completion) {
    if (!completion) {
        // Passing null through avoids wrapping it, since calling a wrapped null function would
        // throw bad_function_call.
        signInWithIdentityCompletion(nullptr);
        return;
    }
    signInWithIdentityCompletion(
        [completion = std::move(completion)](bool success, const SignInIdentity& identity) {
            completion(success, identity.value);
        });
}

void GoogleLogin::signInWithIdentityCompletion(SignInIdentityCompletion completion) {
    auto options = google::FirebaseApp::defaultOptions();
    // Without Firebase's options there is no client id, and the kit cannot sign anyone in: answer the failure
    // instead of installing an empty configuration.
    if (!options || options->clientID.empty()) {
        // The failure is answered at once with an empty identity, and the kit is never shown.
        if (completion) completion(false, {});
        return;
    }
    google::SignIn::shared().setConfiguration(google::Configuration{options->clientID});
    // The callback holds only a weak reference, so it does not keep the login alive; if the
    // instance is gone, the answer is dropped.
    std::weak_ptr<GoogleLogin> weakSelf = weak_from_this();
    google::SignIn::shared().signIn(presentingController(), [weakSelf, completion = std::move(completion)](
                                                                const std::optional<google::GoogleUser>& user,
                                                                const std::optional<google::Error>& error) {
        // With a null completion the result is simply discarded.
        if (!weakSelf.lock() || !completion) return;
        if (error || !user) {
            completion(false, {});
            return;
        }
        // The e-mail and the ID token are taken from the user that the kit returns.
        completion(true, {user->email, user->idToken});
    });
}

}  // namespace corvane
