#include "sdk/core/aes.h"

#include "platform/security/crypto.h"

#include <algorithm>

namespace corvane {

namespace {

// The text copied as a NUL-terminated string into a zero-filled 17-byte buffer; the first 16 bytes are the
// key. A text that does not fit leaves the buffer as the copy would: its first 16 bytes.
platform::Bytes keyBytes(const std::string& text) {
    platform::Bytes key(16, 0);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), key.size()), key.begin());
    return key;
}

}  // namespace

std::optional<platform::Bytes> AES::AES128_DecryptData(const std::string& key, const platform::Bytes& data,
                                                       const std::string& /*iv: no effect in ECB mode*/) {
    return platform::crypto::aes128EcbDecrypt(keyBytes(key), data);
}

std::optional<platform::Bytes> AES::AES128_EncryptData(const std::string& key, const platform::Bytes& data,
                                                       const std::string& /*iv: no effect in ECB mode*/) {
    return platform::crypto::aes128EcbEncrypt(keyBytes(key), data);
}

std::optional<std::string> AES::AES128_Decrypt(const std::string& key, const std::string& encryptString,
                                               const std::string& iv) {
    auto plain = AES128_DecryptData(key, platform::crypto::base64Decode(encryptString), iv);
    if (!plain) return std::nullopt;
    return platform::crypto::textOf(*plain);
}

std::optional<std::string> AES::AES128_Encrypt(const std::string& key, const std::string& text,
                                               const std::string& iv) {
    auto cipher = AES128_EncryptData(key, platform::crypto::bytesOf(text), iv);
    if (!cipher) return std::nullopt;
    return platform::crypto::base64Encode(*cipher);
}

}  // namespace corvane
