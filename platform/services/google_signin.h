// The Google sign-in kit and Firebase's default app: the stand-ins the SDK's Google adapter uses. Firebase
// reads the app's Firebase settings file, "GoogleService-Info.plist" in the main bundle ("CLIENT_ID",
// "REVERSED_CLIENT_ID", "GOOGLE_APP_ID", "PROJECT_ID", "BUNDLE_ID"); the sign-in kit needs a configuration
// with the client id before it signs anyone in.
//
// The sign-in is scripted through the device profile key "google" (read when the answer is made):
//   {"signIn": "success" | "cancel" | "error"   (how the sign-in sheet ends; default success)
//    "email": "..." | null                       (the profile's e-mail; null: a profile without one;
//                                                  default "corvane.player@gmail.com")
//    "userID": "..."                             (default "100000000000000000001")
//    "signingKey", "tokenLifetime"}              (the identity token's signing, identity_token.h)
// A signed-in user comes with an ID token for the configured client id (identity_token.h).
// Answers come on the main thread after the call returns.
#pragma once

#include "platform/foundation/values.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace uikit {
class ViewController;
}

namespace platform::google {

struct FirebaseOptions {
    std::string clientID;
    std::string reversedClientID;
    std::string googleAppID;
    std::string projectID;
    std::string bundleID;
};

class FirebaseApp {
  public:
    // Configures the default app from the settings file. Without a readable file (or without "CLIENT_ID" and
    // "GOOGLE_APP_ID" in it) it logs a line and stays unconfigured; a second call keeps the first
    // configuration.
    static void configure();
    static bool isConfigured();
    // The default app's options; absent until configured.
    static std::optional<FirebaseOptions> defaultOptions();
};

struct Configuration {
    std::string clientID;
};

struct GoogleUser {
    std::string userID;
    std::optional<std::string> email;    // the profile's e-mail, when it has one
    std::optional<std::string> idToken;  // signed: issuer, the client id as audience, userID, e-mail
};

struct Error {
    int code = 0;  // kErrorCanceled when the player closed the sheet
    std::string message;
};

inline constexpr int kErrorUnknown = -1;
inline constexpr int kErrorCanceled = -5;
inline constexpr int kErrorNoConfiguration = -10;

class SignIn {
  public:
    // Exactly one of user and error is set.
    using Completion =
        std::function<void(const std::optional<GoogleUser>& user, const std::optional<Error>& error)>;

    static SignIn& shared();

    void setConfiguration(std::optional<Configuration> configuration);
    std::optional<Configuration> configuration() const;

    // Shows the sign-in sheet over `presenting`. Without a configuration it answers an error.
    void signIn(const std::shared_ptr<uikit::ViewController>& presenting, Completion completion);
    void signOut();

    // True for a URL of the configured client's reversed-id scheme ("com.googleusercontent.apps.<id>:")
    bool handleURL(const std::string& url);

    // What the SDK asked: "signIns" ({"clientID"}), "handledURLs".
    Value journal() const;

  private:
    SignIn() = default;
    struct State;
    State& state() const;
};

}  // namespace platform::google
