// FacebookBridge: the second Facebook entry. Its launch hook asks the Graph API for the app's
// conversion-value configuration; it repeats the login, profile and logout of FacebookLogin for callers that
// use class operations; and it shares a photo or a link through the share dialog for the game-facing manager.
#pragma once

#include "platform/services/facebook_kit.h"
#include "platform/uikit/image.h"
#include "sdk/account/facebook_login.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class FacebookBridge : public platform::facebook::SharingDelegate {
  public:
    // {"result": "success" | "cancel" | "faile"}
    using ShareCompletion = std::function<void(const platform::Value& result)>;

    static std::shared_ptr<FacebookBridge> sharedBridge();

    static void launchSetup(const std::any& application, const platform::Value& launchOptions);
    static bool handleOpenURL(const std::any& application, const std::string& url,
                              const platform::Value& options);
    static void facebookLogin(FacebookLogin::LoginCompletion completion);
    static void fetchProfile(const platform::facebook::LoginResult& result,
                             FacebookLogin::LoginCompletion completion);
    static void facebookLogout();

    // Shares the picture or link of the server configuration's "share" section; a picture is downloaded
    // first, without blocking the main thread. A picture that cannot be had (no address, a failed, oversized
    // or non-picture download) ends the share with "faile", so the game always hears of an image share. When
    // there is nothing to share (no type, a link that is not a URL) nothing happens and nobody is called.
    static void shareFromConfig(ShareCompletion completion);
    // Without an image (or link) the completion hears "faile" at once. Otherwise the share replaces any share
    // still in progress: only the latest completion is answered.
    static void sharePhoto(std::shared_ptr<const uikit::Image> image, ShareCompletion completion);
    static void shareURL(const std::optional<std::string>& url, ShareCompletion completion);

    // The completion of the share in progress; cleared when the share ends.
    ShareCompletion sharedCompletion;

    void sharerDidComplete(const platform::Value& results) override;
    void sharerDidFail(const platform::facebook::Error& error) override;
    void sharerDidCancel() override;

  private:
    FacebookBridge() = default;
    static void showDialog(const platform::facebook::ShareContent& content, ShareCompletion completion);
    void finishShare(const char* result);
};

}  // namespace corvane
