// Crypto primitives over OpenSSL: the digests, ciphers and key derivations the SDK and the platform need.
// Every function answers absent on failure; none throws.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string_view>

namespace platform::crypto {

Bytes randomBytes(std::size_t count);

Bytes md5(const Bytes& data);
Bytes md5(std::string_view text);
Bytes sha256(const Bytes& data);
Bytes hmacSha256(const Bytes& key, const Bytes& data);
bool constantTimeEqual(const Bytes& a, const Bytes& b);

// PBKDF2 with HMAC-SHA1.
Bytes pbkdf2Sha1(std::string_view password, const Bytes& salt, int iterations, std::size_t keyLength);

// AES-128 in ECB mode with PKCS #7 padding (the 16-byte key as given).
std::optional<Bytes> aes128EcbEncrypt(const Bytes& key16, const Bytes& data);
std::optional<Bytes> aes128EcbDecrypt(const Bytes& key16, const Bytes& data);

// AES-256 in CBC mode with PKCS #7 padding.
std::optional<Bytes> aes256CbcEncrypt(const Bytes& key32, const Bytes& iv16, const Bytes& data);
std::optional<Bytes> aes256CbcDecrypt(const Bytes& key32, const Bytes& iv16, const Bytes& data);

// AES-256-GCM: the output is nonce (12 bytes) + ciphertext + tag (16 bytes); `aad` is authenticated too.
std::optional<Bytes> aes256GcmSeal(const Bytes& key32, const Bytes& plain, std::string_view aad);
std::optional<Bytes> aes256GcmOpen(const Bytes& key32, const Bytes& sealed, std::string_view aad);

// Base64, standard alphabet with "=" padding, no line breaks. Decoding skips every character outside the
// alphabet (line breaks, spaces, the padding).
std::string base64Encode(const Bytes& data);
Bytes base64Decode(std::string_view text);

// RSA PKCS #1 v1.5 signature over SHA-256 with a PEM private key; absent when the key does not parse.
std::optional<Bytes> rsaSha256Sign(std::string_view privateKeyPem, const Bytes& data);

std::string hexUpper(const Bytes& data);
std::string hexLower(const Bytes& data);

Bytes bytesOf(std::string_view text);
std::string textOf(const Bytes& data);

}  // namespace platform::crypto
