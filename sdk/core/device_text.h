// Small text helpers of the device subsystem: the player's language as the fingerprint and the profile hash
// read it, Base64 decoding of the fingerprint's stored path, and UUID-shaped hex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The first preferred language; the locale's language code when the list is empty.
std::string deviceLanguage();

// The UTF-8 text of Base64 data; nothing when the data is not Base64.
std::optional<std::string> base64DecodedText(std::string_view base64);

}  // namespace corvane
