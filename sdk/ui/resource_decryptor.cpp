/*
 * Checks and decrypts one password-protected container. The header is validated first, then an
 * HMAC key is derived from the password and the HMAC salt, and the trailing tag is compared with
 * the header and content. Only after that is the content key derived and the content decrypted
 * with the stored IV.
 */
#include "sdk/ui/resource_decryptor.h"

#include "platform/security/crypto.h"

namespace corvane::ui {

namespace {

// Layout: version, options, key salt, HMAC salt, IV, content (whole AES blocks), HMAC-SHA256.
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kBlockSize = 16;
// 34 bytes: the version and options bytes, two 8-byte salts, then the 16-byte IV, so the content
// starts at offset 34.
constexpr std::size_t kHeaderSize = 2 + 2 * kSaltSize + kIvSize;
constexpr std::size_t kHmacSize = 32;
constexpr std::size_t kKeySize = 32;
constexpr int kIterations = 10000;
constexpr std::uint8_t kPasswordKeys = 0x01;

// Copies size bytes starting at at; every slice taken here stays inside the file once
// headerIsReadable has passed.
platform::Bytes slice(const platform::Bytes& data, std::size_t at, std::size_t size) {
    return platform::Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + size));
}

bool headerIsReadable(const platform::Bytes& file) {
    // At least one content block is needed: 34 + 16 + 32 = 82 bytes, so an 82-byte file holds 16
    // content bytes.
    if (file.size() < kHeaderSize + kBlockSize + kHmacSize) {
        return false;
    }
    const std::uint8_t version = file[0];
    return (version == 3 || version == 2) && file[1] == kPasswordKeys &&
           (file.size() - kHeaderSize - kHmacSize) % kBlockSize == 0;
}

}  // namespace

std::optional<platform::Bytes> decryptResourceFile(const platform::Bytes& file, std::string_view password) {
    if (!headerIsReadable(file)) {
        return std::nullopt;
    }
    const std::size_t contentSize = file.size() - kHeaderSize - kHmacSize;
    const platform::Bytes hmacKey =
        platform::crypto::pbkdf2Sha1(password, slice(file, 2 + kSaltSize, kSaltSize), kIterations, kKeySize);
    if (hmacKey.size() != kKeySize) {
        return std::nullopt;
    }
    const platform::Bytes expected =
        platform::crypto::hmacSha256(hmacKey, slice(file, 0, kHeaderSize + contentSize));
    // The tag covers everything before it, header included, so a changed version, salt or IV also
    // fails here.
    if (!platform::crypto::constantTimeEqual(expected, slice(file, kHeaderSize + contentSize, kHmacSize))) {
        return std::nullopt;
    }
    const platform::Bytes key =
        platform::crypto::pbkdf2Sha1(password, slice(file, 2, kSaltSize), kIterations, kKeySize);
    if (key.size() != kKeySize) {
        return std::nullopt;
    }
    // The IV sits at offset 18, and the content runs from offset 34 up to the tag.
    return platform::crypto::aes256CbcDecrypt(key, slice(file, 2 + 2 * kSaltSize, kIvSize),
                                              slice(file, kHeaderSize, contentSize));
}

}  // namespace corvane::ui
