#include "sdk/account/facebook_bridge.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/run_loop.h"
#include "sdk/account/presenting.h"
#include "sdk/account/share_content.h"

namespace corvane {

namespace fb = platform::facebook;
using platform::Value;

namespace {

Value shareResult(const char* result) {
    return Value{{"result", result}};
}

// The game's Facebook application id, from the app's Info.plist.
std::string facebookAppID() {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey("FacebookAppID"))
        .value_or("");
}

}  // namespace

std::shared_ptr<FacebookBridge> FacebookBridge::sharedBridge() {
    static auto* bridge = new std::shared_ptr<FacebookBridge>(new FacebookBridge());
    return *bridge;
}

void FacebookBridge::launchSetup(const std::any& application, const Value& launchOptions) {
    fb::ApplicationDelegate::didFinishLaunching(application, launchOptions);
    // The answer only warms the kit's conversion-value configuration; nobody here reads it. Without an app id
    // the path would be "//ios_skadnetwork_conversion_config", which names nothing: no request then.
    const std::string appID = facebookAppID();
    if (!appID.empty()) {
        fb::GraphRequest("/" + appID + "/ios_skadnetwork_conversion_config",
                         Value{{"fields", "id,conversion_value"}})
            .start([](const Value&, const std::optional<fb::Error>&) {});
    }
    applyFacebookSettings();
}

bool FacebookBridge::handleOpenURL(const std::any& application, const std::string& url,
                                   const Value& options) {
    return FacebookLogin::shared().handleOpenURL(application, url, options);
}

void FacebookBridge::facebookLogin(FacebookLogin::LoginCompletion completion) {
    runFacebookLogin(std::move(completion));
}

void FacebookBridge::fetchProfile(const fb::LoginResult& result, FacebookLogin::LoginCompletion completion) {
    fetchFacebookProfile(result, std::move(completion));
}

void FacebookBridge::facebookLogout() {
    logOutFacebook();
}

void FacebookBridge::shareFromConfig(ShareCompletion completion) {
    // The picture is downloaded first, without holding the main thread; the dialog is shown once it is here.
    loadConfiguredShareContent(
        [completion = std::move(completion)](std::optional<ConfiguredShareContent> content) {
            if (!content) return;
            auto passOn = [completion](const Value& result) {
                if (completion) completion(result);
            };
            if (auto* image = std::get_if<ConfiguredImage>(&*content)) {
                sharePhoto(image->image, std::move(passOn));
            } else {
                shareURL(std::get<ConfiguredLink>(*content).url, std::move(passOn));
            }
        });
}

void FacebookBridge::sharePhoto(std::shared_ptr<const uikit::Image> image, ShareCompletion completion) {
    if (!image) {
        if (completion) completion(shareResult("faile"));
        return;
    }
    fb::SharePhotoContent content;
    content.photos.push_back(std::move(image));
    content.userGenerated = true;
    showDialog(std::move(content), std::move(completion));
}

void FacebookBridge::shareURL(const std::optional<std::string>& url, ShareCompletion completion) {
    if (!url || url->empty()) {
        if (completion) completion(shareResult("faile"));
        return;
    }
    showDialog(fb::ShareLinkContent{*url}, std::move(completion));
}

void FacebookBridge::showDialog(const fb::ShareContent& content, ShareCompletion completion) {
    auto bridge = sharedBridge();
    bridge->sharedCompletion = std::move(completion);
    fb::ShareDialog::show(presentingController(), content, bridge);
}

void FacebookBridge::sharerDidComplete(const Value& /*results*/) {
    finishShare("success");
}
void FacebookBridge::sharerDidFail(const fb::Error& /*error*/) {
    finishShare("faile");
}
void FacebookBridge::sharerDidCancel() {
    finishShare("cancel");
}

void FacebookBridge::finishShare(const char* result) {
    // The kit answers on its own thread; the completion and the game's delegate expect the main thread.
    platform::dispatchAsyncMain([result] {
        auto bridge = sharedBridge();
        // Taken out before the call, so a share started from inside the completion keeps its own.
        auto completion = std::move(bridge->sharedCompletion);
        bridge->sharedCompletion = nullptr;
        if (completion) completion(shareResult(result));
    });
}

}  // namespace corvane
