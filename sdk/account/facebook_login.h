// FacebookLogin: the SDK's Facebook adapter. The SDK entry's launch hook starts the Facebook kits and the
// attribution kit through it and its open-URL hook passes Facebook's return URLs through it; the account
// flows use the UserModel its login reads from the Graph profile. The signed-in user's model is kept as the
// keychain record "Facebook" until logout.
#pragma once

#include "platform/foundation/values.h"
#include "platform/services/facebook_kit.h"
#include "sdk/account/user_model.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Result codes of a Facebook login: the model comes only with kFacebookSignedIn.
inline constexpr int kFacebookSignedIn = 0;
inline constexpr int kFacebookCancelled = 1;
inline constexpr int kFacebookFailed = 2;

class FacebookLogin {
  public:
    using LoginCompletion = std::function<void(std::shared_ptr<UserModel> model, int resultCode)>;

    static FacebookLogin& shared();

    // The completion of the latest facebookLoginWithType and the options of the latest launch hook.
    LoginCompletion modelBlock;
    platform::Value launchOptions;

    void launchSetup(const std::any& application, const platform::Value& launchOptions);
    bool handleOpenURL(const std::any& application, const std::string& url, const platform::Value& options);

    // Type 0 signs in with Facebook; the other types belong to sign-in methods this adapter does not handle.
    void facebookLoginWithType(int type, LoginCompletion completion);
    void facebookLogin(LoginCompletion completion);
    // Reads the Graph profile of the login result's user into a model and stores it as the "Facebook" record.
    void user(const platform::facebook::LoginResult& result, LoginCompletion completion);
    void facebookLogout(int type);

    FacebookLogin(const FacebookLogin&) = delete;
    FacebookLogin& operator=(const FacebookLogin&) = delete;

  private:
    FacebookLogin() = default;
};

// The settings both launch hooks apply.
void applyFacebookSettings();
// Signs in with the permissions the SDK asks for and reads the profile; shared by both Facebook entries.
void runFacebookLogin(FacebookLogin::LoginCompletion completion);
void fetchFacebookProfile(const platform::facebook::LoginResult& result,
                          FacebookLogin::LoginCompletion completion);
void logOutFacebook();

}  // namespace corvane
