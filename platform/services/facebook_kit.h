// The Facebook kits: the stand-in for the outside login, share and app-events kits and the Graph API. The
// SDK's Facebook adapter starts it at launch, hands it return URLs, signs the player in, reads the profile
// and shares.
//
// Scripted through the device profile key "facebook" (read when each answer is made):
//   {"login": "success" | "cancel" | "error"        (what the login dialog ends with; default success)
//    "userID": "..."                                (the access token's user id; default derived from the
//    machine) "profile": {...}                               (the Graph answer for the user's own path;
//    default a full
//                                                    profile of that user)
//    "graph": "success" | "error"                   (whether Graph requests fail; default success)
//    "share": "completed" | "cancelled" | "failed"  (how a share dialog ends; default completed)
//    "shareDelay": seconds                          (how long a share dialog stays open; default 1)
//    "openURL": true | false}                       (the open-URL entry's answer; default: true for the app's
//    own
//                                                    "fb<FacebookAppID>" scheme, false otherwise)
// "signingKey" and "tokenLifetime" script the authentication token of a login (identity_token.h).
// Every call the SDK makes is kept in a journal, so tests and the demo see what was asked and in which order.
//
// Login and Graph answers come on the main thread, after the call returns; share dialogs end on a queue of
// the kit's own.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/image.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace uikit {
class ViewController;
}

namespace platform::facebook {

struct Error {
    int code = 0;
    std::string message;
};

class ApplicationDelegate {
  public:
    static bool didFinishLaunching(const std::any& application, const Value& launchOptions);
    static bool openURL(const std::any& application, const std::string& url, const Value& options);
};

class Settings {
  public:
    static void setAdvertiserTrackingEnabled(bool on);
    static bool isAdvertiserTrackingEnabled();
    static void setAutoLogAppEventsEnabled(bool on);
    static bool isAutoLogAppEventsEnabled();
    static void setAdvertiserIDCollectionEnabled(bool on);
    static bool isAdvertiserIDCollectionEnabled();
    // The login kit refreshes the profile whenever the access token changes.
    static void enableProfileUpdatesOnAccessTokenChange(bool on);
    static bool isProfileUpdatesOnAccessTokenChangeEnabled();
};

struct AccessToken {
    std::string userID;
    std::vector<std::string> permissions;
};

struct LoginResult {
    std::optional<AccessToken> token;  // set when the player signed in
    // With the token: signed, issuer, the app's FacebookAppID as audience, the user id (identity_token.h).
    std::optional<std::string> authenticationToken;
    bool isCancelled = false;
};

class LoginManager {
  public:
    // Exactly one of result and error is set.
    using Handler =
        std::function<void(const std::optional<LoginResult>& result, const std::optional<Error>& error)>;

    void logOut();
    // Shows the login dialog (from the key window when `from` is null) and answers on the main thread.
    void logIn(const std::vector<std::string>& permissions,
               const std::shared_ptr<uikit::ViewController>& from, Handler handler);

    // The signed-in user's token; absent after logOut or before any login.
    static std::optional<AccessToken> currentAccessToken();
};

class GraphRequest {
  public:
    using Handler = std::function<void(const Value& result, const std::optional<Error>& error)>;

    GraphRequest(std::string graphPath, Value parameters);
    // Sends a GET; the handler runs on the main thread.
    void start(Handler handler);

  private:
    std::string path_;
    Value parameters_;
};

struct SharePhotoContent {
    std::vector<std::shared_ptr<const uikit::Image>> photos;
    bool userGenerated = false;
};

struct ShareLinkContent {
    std::string contentURL;
};

using ShareContent = std::variant<SharePhotoContent, ShareLinkContent>;

class SharingDelegate {
  public:
    virtual ~SharingDelegate() = default;
    virtual void sharerDidComplete(const Value& results) = 0;
    virtual void sharerDidFail(const Error& error) = 0;
    virtual void sharerDidCancel() = 0;
};

class ShareDialog {
  public:
    // Shows the dialog; its end is reported to the delegate (held weakly, as the kit does) on a queue of the
    // kit's own.
    static void show(const std::shared_ptr<uikit::ViewController>& from, const ShareContent& content,
                     std::weak_ptr<SharingDelegate> delegate);
};

// What the SDK asked of the kits: "launches", "openedURLs", "logIns" (permission lists), "logOuts",
// "graphRequests" ({"path", "parameters"}) and "shares" ({"kind": "photo"|"link", "url", "photos",
// "userGenerated"}).
Value journal();
void resetJournal();

}  // namespace platform::facebook
