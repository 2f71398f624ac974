#include "sdk/core/sdk_context.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/crypto.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/core/aes.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_settings.h"

#include <chrono>
#include <cstdio>

namespace corvane {

using platform::Value;

namespace {

// The built-in default addresses, as AES ciphertexts in Base64 under the address key. They point at the local
// sandbox server's default port, so a build without a configuration still talks to a development server.
constexpr const char* kDefaultSDKUrl = "Aue2FtO7Pi76EKqf5w4mzGV81lKpLbFhujDn2HBPdCQ=";  // account base
constexpr const char* kDefaultPayUrl = "Aue2FtO7Pi76EKqf5w4mzGV81lKpLbFhujDn2HBPdCQ=";  // order base
// The customer-service page's path on the publisher's server, where a configuration that names no page of its
// own finds it.
constexpr const char* kServicePagePath = "/support?";

std::optional<std::string> decryptDefault(const char* stored) {
    return AES::AES128_Decrypt(settings::addressKey(), stored, settings::kAddressIV);
}

std::optional<std::string> infoText(const char* key) {
    return platform::nonEmptyText(platform::Bundle::mainBundle()->objectForInfoDictionaryKey(key));
}

// "domain"/<entry> of ConfigInfor when it is a non-empty text; else the activation address the game gave (the
// server it chose, never the built-in development one behind its back), and only without one the decrypted
// default.
std::optional<std::string> domainAddress(const char* entry, const char* storedDefault) {
    Value domain = platform::dictionaryField(loadConfigInfor(), "domain");
    const std::string& given = SDKContext::shared().loginUrl;
    auto fallback = given.empty() ? decryptDefault(storedDefault) : std::optional<std::string>(given);
    std::optional<std::string> candidate;
    if (platform::hasEntries(domain)) candidate = platform::nonEmptyText(platform::field(domain, entry));
    return candidate ? candidate : fallback;
}

bool userFieldBound(const char* name) {
    return platform::nonEmptyText(platform::field(loadUserInfor(), name)).has_value();
}

std::string pointText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

SDKContext& SDKContext::shared() {
    static SDKContext* context = new SDKContext();
    return *context;
}

std::shared_ptr<uikit::ViewController> SDKContext::controller() const {
    auto window = uikit::Application::shared().keyWindow();
    return window ? window->rootViewController() : nullptr;
}

std::optional<std::string> SDKContext::bundle_id() const {
    return infoText("CFBundleIdentifier");
}
std::optional<std::string> SDKContext::versioncode() const {
    return infoText("CFBundleShortVersionString");
}

std::optional<std::string> SDKContext::os_version() const {
    auto version = platform::DeviceProfile::systemVersion();
    if (version.empty()) return std::nullopt;
    return version;
}

std::optional<std::string> SDKContext::os_exmodel() const {
    auto machine = platform::DeviceProfile::machine();
    if (machine.empty()) return std::nullopt;
    return machine;
}

std::optional<std::string> SDKContext::os_language() const {
    auto languages = platform::DeviceProfile::preferredLanguages();
    if (languages.empty()) return std::nullopt;
    return languages.front();
}

std::optional<std::string> SDKContext::os_country() const {
    auto country = platform::DeviceProfile::localeCountry();
    if (country.empty()) return std::nullopt;
    return country;
}

std::string SDKContext::os_screenResolution() const {
    // The main screen's bounds, which follow the interface orientation: a landscape game reports landscape.
    const uikit::Rect bounds = uikit::Screen::mainBounds();
    return "{{0, 0}, {" + pointText(bounds.width()) + ", " + pointText(bounds.height()) + "}}";
}

std::string SDKContext::timeStamp() const {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string SDKContext::fcmToken() const {
    auto token = platform::UserDefaults::standard().stringForKey("fcmToken");
    return (token && !token->empty()) ? *token : "0";
}

std::optional<std::string> SDKContext::RSA_PublicKey() const {
    auto body = platform::crypto::base64Decode(settings::publicKeyConstant());
    if (body.empty()) return std::nullopt;
    return platform::crypto::textOf(body);
}

bool SDKContext::isBindFacebook() const {
    return userFieldBound("facebook");
}
bool SDKContext::isBindEmail() const {
    return userFieldBound("email");
}
bool SDKContext::isBindPhone() const {
    return userFieldBound("mobile");
}
bool SDKContext::isBindGoogle() const {
    return userFieldBound("google");
}
bool SDKContext::isBindAppleID() const {
    return userFieldBound("apple");
}

std::optional<std::string> SDKContext::SDKUrl() const {
    return domainAddress("sdk", kDefaultSDKUrl);
}
std::optional<std::string> SDKContext::payUrl() const {
    return domainAddress("pay", kDefaultPayUrl);
}

std::optional<std::string> SDKContext::customerServiceUrl() const {
    if (auto configured = platform::nonEmptyText(platform::field(loadConfigInfor(), "csturl")))
        return configured;
    // The page of the server the game activated against; without one there is no page to open: a player's
    // questions must never go to the built-in development server behind the game's back.
    if (loginUrl.empty()) return std::nullopt;
    std::string server = loginUrl;
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + kServicePagePath;
}

}  // namespace corvane
