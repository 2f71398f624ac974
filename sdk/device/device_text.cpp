/*
 * Two text helpers: the device's language, and a strict Base64 decoder that gives raw bytes.
 */
#include "sdk/device/device_text.h"

#include "platform/foundation/device_profile.h"
#include "platform/foundation/values.h"

namespace corvane {

std::string deviceLanguage() {
    auto languages = platform::DeviceProfile::preferredLanguages();
    // The first preferred language wins. Only an empty list falls back to the profile's
    // "localeLanguage", and then to "" when that is missing too.
    if (!languages.empty()) return languages.front();
    return platform::nonEmptyText(platform::field(platform::DeviceProfile::current(), "localeLanguage")).value_or("");
}

std::optional<std::string> base64DecodedText(std::string_view base64) {
    auto valueOf = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : base64) {
        // Decoding stops at the first '='. Any other character outside the alphabet, line breaks
        // included, makes the result nullopt. Leftover bits short of a byte are dropped, so "QQ=="
        // gives 12 bits and one byte, 'A'.
        if (c == '=') break;
        int v = valueOf(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace corvane
