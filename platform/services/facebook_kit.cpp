/*
 * Answers the Facebook SDK calls from the device profile's "facebook" section. Every entry point
 * appends to a process-wide journal object of named lists under stateMutex, which also guards the
 * current access token; the four settings flags are separate atomics. Login, Graph requests and
 * share dialogs record synchronously and answer later. Login and Graph answers come on the main
 * queue, while shares come on the global queue after a scripted delay. Each of them reads its
 * script only when it answers.
 */
#include "platform/services/facebook_kit.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/identity_token.h"
#include "platform/services/service_support.h"

#include <atomic>
#include <mutex>

namespace platform::facebook {

namespace {

using services_support::profileValue;

constexpr const char* kDefaultUserID = "10000000000000001";

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

// Guarded by stateMutex.
Value& journalState() {
    static Value j = Value::object();
    return j;
}

std::optional<AccessToken>& tokenState() {
    static std::optional<AccessToken> token;
    return token;
}

// Appends under the mutex, so concurrent callers keep one order within each list.
void record(const char* list, Value entry) {
    std::lock_guard lock(stateMutex());
    journalState()[list].push_back(std::move(entry));
}

struct Flags {
    std::atomic<bool> advertiserTracking{false};
    std::atomic<bool> autoLogAppEvents{false};
    std::atomic<bool> advertiserIDCollection{false};
    std::atomic<bool> profileUpdates{false};
};

Flags& flags() {
    static Flags f;
    return f;
}

Value section() {
    return profileValue("facebook");
}

// Fetches the section again for every key, so each answer sees the current profile.
std::string scripted(const char* key, const char* fallback) {
    return nonEmptyText(field(section(), key)).value_or(fallback);
}

std::string scriptedUserID() {
    return scripted("userID", kDefaultUserID);
}

std::string appID() {
    return nonEmptyText(Bundle::mainBundle()->objectForInfoDictionaryKey("FacebookAppID")).value_or("");
}

Value defaultProfile(const std::string& userID) {
    return {{"id", userID},
            {"name", "Corvane Player"},
            {"email", "player" + userID.substr(userID.size() > 4 ? userID.size() - 4 : 0) + "@facebook.test"},
            {"first_name", "Corvane"},
            {"last_name", "Player"},
            {"link", "https://www.facebook.com/" + userID},
            {"gender", "unspecified"},
            {"picture", {{"data", {{"url", "https://graph.facebook.test/" + userID + "/picture"}}}}}};
}

// The Graph API answers only the fields that were asked for.
Value onlyRequestedFields(const Value& object, const Value& parameters) {
    // Fields are comma-separated names. Without a fields parameter, or for a non-object, the
    // object comes back unchanged. Names are not trimmed, so "id, name" asks for " name", and
    // unknown names are left out.
    auto fields = nonEmptyText(field(parameters, "fields"));
    if (!fields || !object.is_object()) return object;
    Value answer = Value::object();
    std::size_t start = 0;
    // Uses <= so the piece after a trailing comma is still looked at; the loop ends through the
    // break once no comma remains.
    while (start <= fields->size()) {
        std::size_t comma = fields->find(',', start);
        std::string name =
            fields->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (object.contains(name)) answer[name] = object[name];
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return answer;
}

Value graphAnswer(const std::string& path, const Value& parameters) {
    std::string userID = scriptedUserID();
    // The user id, "me" and their slash forms all reach the profile. A scripted "profile" object
    // replaces the default profile whole.
    if (path == userID || path == "me" || path == "/" + userID || path == "/me") {
        Value script = section();
        const Value& profile = field(script, "profile");
        return onlyRequestedFields(profile.is_object() ? profile : defaultProfile(userID), parameters);
    }
    // Any other object: its id, as the Graph API answers for an app's configuration edges it has no data for.
    return onlyRequestedFields(Value{{"id", path}}, parameters);
}

Value shareEntry(const ShareContent& content) {
    if (const auto* link = std::get_if<ShareLinkContent>(&content)) {
        return {{"kind", "link"}, {"url", link->contentURL}};
    }
    // Anything that is not link content is read as photo content; only the photo count is
    // journaled.
    const auto& photo = std::get<SharePhotoContent>(content);
    return {{"kind", "photo"}, {"photos", photo.photos.size()}, {"userGenerated", photo.userGenerated}};
}

}  // namespace

bool ApplicationDelegate::didFinishLaunching(const std::any& /*application*/, const Value& launchOptions) {
    // Null launch options are journaled as an empty object.
    record("launches", launchOptions.is_null() ? Value::object() : launchOptions);
    return true;
}

bool ApplicationDelegate::openURL(const std::any& /*application*/, const std::string& url,
                                  const Value& /*options*/) {
    record("openedURLs", url);
    // A scripted boolean overrides the scheme check.
    if (auto answer = boolValue(field(section(), "openURL"))) return *answer;
    std::string scheme = "fb" + appID() + ":";
    // Accepts only URLs starting with "fb<appID>:", e.g. app id 123 accepts "fb123:/authorize".
    // With no app id every URL is refused.
    return !appID().empty() && url.rfind(scheme, 0) == 0;
}

void Settings::setAdvertiserTrackingEnabled(bool on) {
    flags().advertiserTracking = on;
}
bool Settings::isAdvertiserTrackingEnabled() {
    return flags().advertiserTracking;
}
void Settings::setAutoLogAppEventsEnabled(bool on) {
    flags().autoLogAppEvents = on;
}
bool Settings::isAutoLogAppEventsEnabled() {
    return flags().autoLogAppEvents;
}
void Settings::setAdvertiserIDCollectionEnabled(bool on) {
    flags().advertiserIDCollection = on;
}
bool Settings::isAdvertiserIDCollectionEnabled() {
    return flags().advertiserIDCollection;
}
void Settings::enableProfileUpdatesOnAccessTokenChange(bool on) {
    flags().profileUpdates = on;
}
bool Settings::isProfileUpdatesOnAccessTokenChangeEnabled() {
    return flags().profileUpdates;
}

void LoginManager::logOut() {
    {
        std::lock_guard lock(stateMutex());
        tokenState().reset();
    }
    // The log-out is journaled even when no token was held.
    record("logOuts", true);
}

void LoginManager::logIn(const std::vector<std::string>& permissions,
                         const std::shared_ptr<uikit::ViewController>& /*from*/, Handler handler) {
    record("logIns", Value(permissions));
    // The dialog answers after the call returns, never on the caller's stack.
    dispatchAsyncMain([permissions, handler = std::move(handler)] {
        // "error" gives no result and error 308, and "cancel" gives a cancelled result with no
        // token. Any other text succeeds.
        std::string outcome = scripted("login", "success");
        if (outcome == "error") {
            handler(std::nullopt, Error{308, "The login dialog failed"});
            return;
        }
        LoginResult result;
        if (outcome == "cancel") {
            result.isCancelled = true;
        } else {
            result.token = AccessToken{scriptedUserID(), permissions};
            result.authenticationToken = identity_token::issue(
                {identity_token::kFacebookIssuer, appID(), result.token->userID, std::nullopt}, section());
            // Only a success stores the token; a cancel leaves any earlier token in place.
            std::lock_guard lock(stateMutex());
            tokenState() = result.token;
        }
        handler(result, std::nullopt);
    });
}

std::optional<AccessToken> LoginManager::currentAccessToken() {
    std::lock_guard lock(stateMutex());
    return tokenState();
}

GraphRequest::GraphRequest(std::string graphPath, Value parameters)
    : path_(std::move(graphPath)), parameters_(std::move(parameters)) {}

void GraphRequest::start(Handler handler) {
    // Recorded at start rather than when answered, so the journal shows the request at once.
    record("graphRequests", Value{{"path", path_}, {"parameters", parameters_}});
    // The path and parameters are copied, so the request object may be destroyed before the
    // answer.
    dispatchAsyncMain([path = path_, parameters = parameters_, handler = std::move(handler)] {
        if (scripted("graph", "success") == "error") {
            handler(Value(), Error{100, "The Graph request failed"});
            return;
        }
        handler(graphAnswer(path, parameters), std::nullopt);
    });
}

void ShareDialog::show(const std::shared_ptr<uikit::ViewController>& /*from*/, const ShareContent& content,
                       std::weak_ptr<SharingDelegate> delegate) {
    record("shares", shareEntry(content));
    // The delay defaults to one second.
    double delay = services_support::secondsIn(section(), "shareDelay", 1.0);
    // Runs on the global queue, so the delegate is called off the main thread. A delegate already
    // gone is skipped.
    dispatchAfter(seconds(delay), Queue::global(), [delegate = std::move(delegate)] {
        auto receiver = delegate.lock();
        if (!receiver) return;
        std::string outcome = scripted("share", "completed");
        if (outcome == "cancelled") {
            receiver->sharerDidCancel();
        } else if (outcome == "failed") {
            receiver->sharerDidFail(Error{2, "The share failed"});
        } else {
            receiver->sharerDidComplete(Value::object());
        }
    });
}

Value journal() {
    std::lock_guard lock(stateMutex());
    return journalState();
}

void resetJournal() {
    std::lock_guard lock(stateMutex());
    // Clears only the lists; the access token and settings flags are kept.
    journalState() = Value::object();
}

}  // namespace platform::facebook
