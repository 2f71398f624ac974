// RSA public-key references over OpenSSL, on top of the keychain's key items.
//
// Used by the SDK's RSA helper: it stores the server's public key as a key item (PKCS #1 bytes under an
// application tag), asks the keychain for a key reference to it, and encrypts with that reference. A
// reference is shared and released when the last holder lets go of it.
#pragma once

#include "platform/foundation/values.h"
#include "platform/security/keychain.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::security {

class SecKey;
using SecKeyRef = std::shared_ptr<SecKey>;

enum class SecPadding { PKCS1 };

// A reference to an RSA public key given as a PKCS #1 RSAPublicKey DER encoding; null when the bytes are not
// exactly one such key.
SecKeyRef SecKeyCreateWithPKCS1PublicKey(const Bytes& der);

// Looks up the first key item matching the query and answers a reference to its key: errSecSuccess, the
// keychain's status when no item was found, or errSecDecode when the item does not hold an RSA public key.
int SecItemCopyKey(const keychain::Attributes& query, SecKeyRef* key);

// The key's block size in bytes (the modulus length: 128 for a 1024-bit key); 0 for a null reference.
std::size_t SecKeyGetBlockSize(const SecKeyRef& key);

// Encrypts one block. With PKCS #1 v1.5 padding the plain text holds at most block size − 11 bytes and the
// cipher buffer at least block size bytes; *cipherLength is the buffer's capacity on entry and the bytes
// written on return. Answers errSecSuccess, or errSecParam for a null key, a plain text too long or a buffer
// too small, or errSecDecode when the operation itself fails.
int SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const std::uint8_t* plainText,
                  std::size_t plainLength, std::uint8_t* cipherText, std::size_t* cipherLength);

}  // namespace platform::security
