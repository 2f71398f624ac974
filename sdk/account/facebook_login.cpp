/*
 * Implements the Facebook login shared by FacebookLogin and FacebookBridge as free functions.
 * runFacebookLogin logs out any earlier session and logs in with public_profile and email. On
 * success it hands the result to fetchFacebookProfile, which reads the Graph profile into a
 * UserModel, attaches the login's authentication token, saves the model in the keychain under
 * kFacebookKey and answers kFacebookSignedIn. Failures answer a null model with kFacebookFailed or
 * kFacebookCancelled. FacebookLogin's launch hook applies the kit settings and starts attribution,
 * and its type-based entry points act only for type 0.
 */
#include "sdk/account/facebook_login.h"

#include "platform/foundation/system_log.h"
#include "platform/services/attribution_kit.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"

namespace corvane {

namespace fb = platform::facebook;
using platform::Value;

namespace {

// All eight fields are requested, but copyProfile reads only email, id, first_name, last_name and
// name.
constexpr const char* kProfileFields = "id,name,email,first_name,last_name,link,gender,picture";

// Graph profile key -> model field; a key the answer lacks leaves the field unset.
void copyProfile(const Value& profile, UserModel& model) {
    // A table of pointers to members lets one loop fill every optional field. For example, an
    // answer {"id":"42","name":"Ann"} whose values scalarText turns into text sets userID to "42"
    // and name to "Ann", and leaves the other three fields unset.
    const std::pair<const char*, std::optional<std::string> UserModel::*> mapping[] = {
        {"email", &UserModel::email},
        {"id", &UserModel::userID},
        {"first_name", &UserModel::firstName},
        {"last_name", &UserModel::lastName},
        {"name", &UserModel::name},
    };
    for (const auto& [key, member] : mapping) {
        if (auto text = platform::scalarText(platform::field(profile, key))) model.*member = *text;
    }
}

}  // namespace

// Both launch hooks call this, so the kit starts with the same four switches either way.
void applyFacebookSettings() {
    fb::Settings::setAdvertiserTrackingEnabled(true);
    fb::Settings::setAutoLogAppEventsEnabled(true);
    fb::Settings::setAdvertiserIDCollectionEnabled(true);
    fb::Settings::enableProfileUpdatesOnAccessTokenChange(true);
}

void runFacebookLogin(FacebookLogin::LoginCompletion completion) {
    // With no completion nobody could hear the result, so neither the logout nor the login
    // happens.
    if (!completion) return;
    fb::LoginManager manager;
    // An earlier session would otherwise be answered without showing the dialog for the account asked for
    // now.
    manager.logOut();
    manager.logIn({"public_profile", "email"}, nullptr,
                  [completion = std::move(completion)](const std::optional<fb::LoginResult>& result,
                                                       const std::optional<fb::Error>& error) {
                      // An error, or a missing result, counts as failure before cancellation is
                      // checked.
                      if (error || !result) {
                          completion(nullptr, kFacebookFailed);
                      } else if (result->isCancelled) {
                          completion(nullptr, kFacebookCancelled);
                      } else {
                          // On success the same completion is handed to the profile fetch, which
                          // gives the final answer.
                          fetchFacebookProfile(*result, completion);
                      }
                  });
}

void fetchFacebookProfile(const fb::LoginResult& result, FacebookLogin::LoginCompletion completion) {
    // Without a token there is no user to ask about; an empty path would ask for something else entirely.
    if (!result.token || result.token->userID.empty()) {
        if (completion) completion(nullptr, kFacebookFailed);
        return;
    }
    // The Graph path is the user ID itself, so this asks for that user's node with the listed
    // fields.
    fb::GraphRequest request(result.token->userID, Value{{"fields", kProfileFields}});
    // The token is captured by value, so the login result need not outlive the asynchronous
    // request.
    request.start([completion = std::move(completion), identityToken = result.authenticationToken](
                      const Value& answer, const std::optional<fb::Error>& error) {
        // A reply that is not a JSON object is treated as a failure, as an error is.
        if (error || !answer.is_object()) {
            if (completion) completion(nullptr, kFacebookFailed);
            return;
        }
        auto model = std::make_shared<UserModel>();
        copyProfile(answer, *model);
        // The login's signed token goes with the profile: the server believes it, not the profile's id.
        model->idToken = identityToken;
        // The model is saved before the completion runs, so the record already exists when the
        // caller reacts.
        KeychainStore::saveObject(kFacebookKey, std::static_pointer_cast<platform::Codable>(model));
        if (completion) completion(model, kFacebookSignedIn);
    });
}

void logOutFacebook() {
    // This answers nobody: it clears the kit's session and the stored model.
    fb::LoginManager().logOut();
    KeychainStore::removeObject(kFacebookKey);
}

FacebookLogin& FacebookLogin::shared() {
    // The instance is allocated once and never freed; copying is deleted in the header.
    static FacebookLogin* login = new FacebookLogin();
    return *login;
}

void FacebookLogin::launchSetup(const std::any& application, const Value& options) {
    launchOptions = options;
    fb::ApplicationDelegate::didFinishLaunching(application, options);
    applyFacebookSettings();
    // Attribution starts with the SDK context's adjustId in the production environment.
    platform::AttributionKit::start(platform::AttributionConfig{
        SDKContext::shared().adjustId, platform::kAttributionEnvironmentProduction, 1});
}

bool FacebookLogin::handleOpenURL(const std::any& application, const std::string& url, const Value& options) {
    // Only the Facebook kit's return URLs are handed on; any other URL is answered as handled.
    if (url.find("fb") == std::string::npos) return true;
    return fb::ApplicationDelegate::openURL(application, url, options);
}

void FacebookLogin::facebookLoginWithType(int type, LoginCompletion completion) {
    // The completion is kept in modelBlock even for other types, replacing the previous one.
    modelBlock = std::move(completion);
    if (type != 0) {
        platform::systemLog("其余方式");
        return;
    }
    // A copy of modelBlock is passed, so the member stays set after the login ends.
    facebookLogin(modelBlock);
}

void FacebookLogin::facebookLogin(LoginCompletion completion) {
    runFacebookLogin(std::move(completion));
}

void FacebookLogin::user(const fb::LoginResult& result, LoginCompletion completion) {
    fetchFacebookProfile(result, std::move(completion));
}

void FacebookLogin::facebookLogout(int type) {
    // A non-zero type only logs and leaves the session and keychain record in place.
    if (type != 0) {
        platform::systemLog("其余方式");
        return;
    }
    logOutFacebook();
}

}  // namespace corvane
