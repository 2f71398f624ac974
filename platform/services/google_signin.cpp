/*
 * Configures Firebase's default app once from the bundle's GoogleService-Info.plist and runs a
 * scripted Google sign-in. Firebase's options sit behind their own mutex; the sign-in kit's
 * configuration and journal share one static State and its mutex. signIn records each request,
 * then answers on the main thread from the profile's "google" section, with an identity token
 * issued for the configured client id.
 */
#include "platform/services/google_signin.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/services/identity_token.h"
#include "platform/services/service_support.h"

#include <mutex>

namespace platform::google {

namespace {

std::mutex& firebaseMutex() {
    static std::mutex m;
    return m;
}

std::optional<FirebaseOptions>& firebaseOptions() {
    static std::optional<FirebaseOptions> options;
    return options;
}

// Only CLIENT_ID and GOOGLE_APP_ID are required; a missing file, an unreadable plist or either key
// absent gives no options, while the other three keys fall back to empty text.
std::optional<FirebaseOptions> readSettingsFile() {
    auto path = Bundle::mainBundle()->pathForResource("GoogleService-Info", "plist");
    if (!path) return std::nullopt;
    auto settings = readPropertyListFile(*path);
    if (!settings) return std::nullopt;
    auto clientID = nonEmptyText(field(*settings, "CLIENT_ID"));
    auto appID = nonEmptyText(field(*settings, "GOOGLE_APP_ID"));
    if (!clientID || !appID) return std::nullopt;
    return FirebaseOptions{*clientID, nonEmptyText(field(*settings, "REVERSED_CLIENT_ID")).value_or(""),
                           *appID, nonEmptyText(field(*settings, "PROJECT_ID")).value_or(""),
                           nonEmptyText(field(*settings, "BUNDLE_ID")).value_or("")};
}

// "123-abc.apps.googleusercontent.com" -> "com.googleusercontent.apps.123-abc": the app's URL scheme.
std::string reversedClientID(const std::string& clientID) {
    std::string reversed;
    std::size_t end = clientID.size();
    // Walks the dots from the right: "123-abc.apps.googleusercontent.com" yields "com",
    // "googleusercontent", "apps", then "123-abc" once rfind finds no dot. An empty id gives empty
    // text.
    while (true) {
        std::size_t dot = clientID.rfind('.', end == 0 ? 0 : end - 1);
        std::size_t start = (dot == std::string::npos || end == 0) ? 0 : dot + 1;
        if (!reversed.empty()) reversed += '.';
        reversed += clientID.substr(start, end - start);
        if (dot == std::string::npos || end == 0) break;
        end = dot;
    }
    return reversed;
}

}  // namespace

void FirebaseApp::configure() {
    std::lock_guard lock(firebaseMutex());
    // A failed read leaves the options empty, so a later call tries the file again.
    if (firebaseOptions()) {
        systemLog("Firebase: the default app is already configured");
        return;
    }
    firebaseOptions() = readSettingsFile();
    if (!firebaseOptions()) systemLog("Firebase: GoogleService-Info.plist is missing or incomplete");
}

bool FirebaseApp::isConfigured() {
    return defaultOptions().has_value();
}

std::optional<FirebaseOptions> FirebaseApp::defaultOptions() {
    std::lock_guard lock(firebaseMutex());
    return firebaseOptions();
}

struct SignIn::State {
    mutable std::mutex mutex;
    std::optional<Configuration> configuration;
    Value journal = Value::object();
};

SignIn::State& SignIn::state() const {
    static State s;
    return s;
}

SignIn& SignIn::shared() {
    // Allocated and never destroyed, so the reference stays valid through static destruction; the
    // data lives in the static State.
    static SignIn* kit = new SignIn();
    return *kit;
}

void SignIn::setConfiguration(std::optional<Configuration> configuration) {
    std::lock_guard lock(state().mutex);
    state().configuration = std::move(configuration);
}

std::optional<Configuration> SignIn::configuration() const {
    std::lock_guard lock(state().mutex);
    return state().configuration;
}

void SignIn::signIn(const std::shared_ptr<uikit::ViewController>& /*presenting*/, Completion completion) {
    // Read before taking the lock, because configuration() locks the same non-recursive mutex.
    auto configured = configuration();
    {
        std::lock_guard lock(state().mutex);
        state().journal["signIns"].push_back(Value{{"clientID", configured ? configured->clientID : ""}});
    }
    // The captured copy fixes the configuration for this answer; the profile is read only when the
    // answer runs.
    dispatchAsyncMain([configured, completion = std::move(completion)] {
        if (!configured || configured->clientID.empty()) {
            completion(std::nullopt, Error{kErrorNoConfiguration, "No client id is configured"});
            return;
        }
        Value script = services_support::profileValue("google");
        std::string outcome = nonEmptyText(field(script, "signIn")).value_or("success");
        if (outcome == "cancel") {
            completion(std::nullopt, Error{kErrorCanceled, "The user canceled the sign-in flow"});
            return;
        }
        if (outcome == "error") {
            completion(std::nullopt, Error{kErrorUnknown, "The sign-in failed"});
            return;
        }
        GoogleUser user{nonEmptyText(field(script, "userID")).value_or("100000000000000000001"), std::nullopt,
                        std::nullopt};
        // An absent "email" key gives the default address; a present key gives its text, or no
        // e-mail when it is not non-empty text.
        if (!script.is_object() || !script.contains("email")) {
            user.email = "corvane.player@gmail.com";
        } else {
            user.email = nonEmptyText(field(script, "email"));
        }
        // issue returns nothing when no signing key can be read, so a successful user may carry no
        // idToken.
        user.idToken = identity_token::issue(
            {identity_token::kGoogleIssuer, configured->clientID, user.userID, user.email}, script);
        completion(user, std::nullopt);
    });
}

void SignIn::signOut() {}

bool SignIn::handleURL(const std::string& url) {
    {
        std::lock_guard lock(state().mutex);
        // Journalled before any check, so unhandled URLs are recorded too.
        state().journal["handledURLs"].push_back(url);
    }
    auto configured = configuration();
    if (!configured || configured->clientID.empty()) return false;
    // rfind from position 0 is a prefix test: for client id "123-abc.apps.googleusercontent.com",
    // "com.googleusercontent.apps.123-abc:/cb" is handled and other schemes are not.
    return url.rfind(reversedClientID(configured->clientID) + ":", 0) == 0;
}

Value SignIn::journal() const {
    std::lock_guard lock(state().mutex);
    return state().journal;
}

}  // namespace platform::google
