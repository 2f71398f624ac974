/*
 * Reads the studio's overrides from the "CorvaneSettings" dictionary in the main bundle's
 * Info.plist, and falls back to the built-in defaults. Every accessor goes through settingValue,
 * which looks the key up again on each call, so nothing is cached. setting then keeps only
 * non-empty text, and byteLimit keeps only a positive integer; anything else gives the default.
 */
#include "sdk/core/sdk_settings.h"

#include "platform/foundation/app_sandbox.h"

namespace corvane::settings {

namespace {

constexpr const char* kDefaultAddressKey = "pomtarbuvelsqn";

// The development server key: Base64 of its PEM body (four lines joined with CR LF).
constexpr const char* kDefaultPublicKey =
    "TUlHZk1BMEdDU3FHU0liM0RRRUJBUVVBQTRHTkFEQ0JpUUtCZ1FDd0JLeEkwOHd3bkI1VVV1SGRXQWNDa2VZVA0KWWNWeEtqL1VaY3R2"
    "eU9kRn"
    "YvRHRRSUhpN0ZUeERpS3djdjFCektNYzFsWXlsbWN2Si9KdHVlazZ1cmFiQzNPWg0KcmtScW5XSGh2TlhMR2lmQ0E5YlU4aS91a3dQQn"
    "ByUVZH"
    "TENtSHY0eVpFd0dCTUI4Z084aytmVStmTVdvZEZ4Qw0KR2tWTUg1T2F0Nmo0M1FDNyt3SURBUUFC";

// The resource build hands the SDK the password it packed the bundle with.
#ifndef CORVANE_RESOURCE_PASSWORD
#define CORVANE_RESOURCE_PASSWORD "407"
#endif
constexpr const char* kDefaultResourcePassword = CORVANE_RESOURCE_PASSWORD;

// Shifting left by 20 multiplies by 1,048,576, so this is 4 MiB (4,194,304 bytes) and the next
// line is 32 MiB.
constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{4} << 20;
constexpr std::size_t kDefaultMaxImageBytes = std::size_t{32} << 20;

const platform::Value& settingValue(const char* key) {
    const auto& settings = platform::Bundle::mainBundle()->objectForInfoDictionaryKey("CorvaneSettings");
    return platform::field(settings, key);
}

std::string setting(const char* key, const char* fallback) {
    return platform::nonEmptyText(settingValue(key)).value_or(fallback);
}

std::size_t byteLimit(const char* key, std::size_t fallback) {
    const auto value = platform::integerValue(settingValue(key));
    // Zero, a negative number or a non-integer gives the fallback, so no setting can switch a
    // limit off; for example, MaxAnswerBytes = -1 reads as 4 MiB.
    return value && *value > 0 ? static_cast<std::size_t>(*value) : fallback;
}

}  // namespace

std::string addressKey() {
    return setting("AddressKey", kDefaultAddressKey);
}
std::string publicKeyConstant() {
    return setting("PublicKey", kDefaultPublicKey);
}
std::string resourcePassword() {
    return setting("ResourcePassword", kDefaultResourcePassword);
}
std::string receiptCheckAddress() {
    return setting("ReceiptCheckURL", "https://buy.itunes.apple.com/verifyReceipt");
}

std::size_t maxAnswerBytes() {
    return byteLimit("MaxAnswerBytes", kDefaultMaxAnswerBytes);
}
std::size_t maxImageBytes() {
    return byteLimit("MaxImageBytes", kDefaultMaxImageBytes);
}

std::string trustedAuthorityFile() {
    const std::string file = setting("TrustedAuthority", "");
    // An absolute path is used as given, and an empty one stays empty, meaning unset. Any other
    // text is taken as relative to the bundle, so "qa.pem" becomes "<bundlePath>/qa.pem".
    if (file.empty() || file.front() == '/') return file;
    return platform::Bundle::mainBundle()->bundlePath() + "/" + file;
}

}  // namespace corvane::settings
