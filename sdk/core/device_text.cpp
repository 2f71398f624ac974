/*
 * Supplies the player's language with a locale fallback, and Base64 decoding into text.
 */
#include "sdk/core/device_text.h"

#include "platform/foundation/device_profile.h"
#include "platform/foundation/values.h"
#include "platform/security/crypto.h"

namespace corvane {

std::string deviceLanguage() {
    auto languages = platform::DeviceProfile::preferredLanguages();
    if (!languages.empty()) return languages.front();
    return platform::nonEmptyText(platform::field(platform::DeviceProfile::current(), "localeLanguage"))
        .value_or("");
}

std::optional<std::string> base64DecodedText(std::string_view base64) {
    auto bytes = platform::crypto::base64Decode(base64);
    // An empty decode counts as failure, so Base64 of zero bytes also yields nothing rather than
    // an empty text.
    if (bytes.empty()) return std::nullopt;
    return platform::crypto::textOf(bytes);
}

}  // namespace corvane
