// The password-based file decryptor the SDK reads VeskelImage.bundle with: opens one stored ".awb" file. Used
// only by LanguageManager. The packer (tools/awb) writes the same format with its own code, on purpose.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string_view>

namespace corvane::ui {

// The decrypted content of a whole container; absent for a wrong version or options byte, a truncated or
// damaged file, or a wrong password. The HMAC is compared in constant time before anything is decrypted.
std::optional<platform::Bytes> decryptResourceFile(const platform::Bytes& file, std::string_view password);

}  // namespace corvane::ui
