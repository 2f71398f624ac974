// AES: decrypts the SDK's built-in default addresses. AES-128 in ECB mode with PKCS #7 padding; the key and
// IV are texts copied into 17-byte zero-filled buffers whose first 16 bytes are used, so a short text is
// padded with zeros. In ECB mode the IV has no effect; the operations take one because the stored form names
// it.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace corvane {

class AES {
  public:
    static std::optional<std::string> AES128_Decrypt(const std::string& key, const std::string& encryptString,
                                                     const std::string& iv);
    static std::optional<platform::Bytes> AES128_DecryptData(const std::string& key,
                                                             const platform::Bytes& data,
                                                             const std::string& iv);
    static std::optional<std::string> AES128_Encrypt(const std::string& key, const std::string& text,
                                                     const std::string& iv);
    static std::optional<platform::Bytes> AES128_EncryptData(const std::string& key,
                                                             const platform::Bytes& data,
                                                             const std::string& iv);
};

}  // namespace corvane
