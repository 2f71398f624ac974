// Writing and reading the .awb container over OpenSSL.
#include "tools/awb/awb_container.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace corvane::awb {
namespace {

// Lets a unique_ptr free the cipher context on every return path of aesCbc, including its early
// failures.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Lays out the 34 header bytes in the order open reads them back: version, options, encryption
// salt at offset 2, HMAC salt at 10, IV at 18.
Bytes headerBytes(const Header& header) {
    Bytes out;
    out.reserve(kHeaderSize);
    out.push_back(header.version);
    out.push_back(header.options);
    out.insert(out.end(), std::begin(header.encryptionSalt), std::end(header.encryptionSalt));
    out.insert(out.end(), std::begin(header.hmacSalt), std::end(header.hmacSalt));
    out.insert(out.end(), std::begin(header.iv), std::end(header.iv));
    return out;
}

// Nothing when OpenSSL fails or writes other than 32 bytes, so callers can compare exactly
// kHmacSize bytes.
std::optional<Bytes> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Bytes mac(kHmacSize);
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(),
             &length) == nullptr ||
        length != kHmacSize) {
        return std::nullopt;
    }
    return mac;
}

// One pass of AES-256-CBC with PKCS#7 padding in either direction.
std::optional<Bytes> aesCbc(bool encrypt, std::span<const std::uint8_t> key, const std::uint8_t* iv,
                            std::span<const std::uint8_t> input) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Room for one extra 16-byte block, since padding on encryption can add a whole block: 5 plain
    // bytes give 16 and 16 give 32. The resize below trims to what was actually written.
    Bytes out(input.size() + kIvSize);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

// PBKDF2-HMAC-SHA1 over kPbkdf2Iterations rounds fills 32 bytes. seal and open each call it twice
// with the two salts, so one password yields separate encryption and HMAC keys.
std::optional<Bytes> deriveKey(std::string_view password, std::span<const std::uint8_t> salt) {
    Bytes key(kKeySize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha1(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

// Draws both salts and the IV from OpenSSL's random source; version and options keep their
// defaults from Header.
std::optional<Header> freshHeader() {
    Header header;
    if (RAND_bytes(header.encryptionSalt, kSaltSize) != 1 || RAND_bytes(header.hmacSalt, kSaltSize) != 1 ||
        RAND_bytes(header.iv, kIvSize) != 1) {
        return std::nullopt;
    }
    return header;
}

// Encrypts first, then appends an HMAC over header plus ciphertext, so version, options, salts and
// IV are covered with the content. Layout: 34 header bytes, ciphertext, 32 MAC bytes.
std::optional<Bytes> seal(std::span<const std::uint8_t> plain, std::string_view password,
                          const Header& header) {
    auto encryptionKey = deriveKey(password, header.encryptionSalt);
    auto hmacKey = deriveKey(password, header.hmacSalt);
    if (!encryptionKey || !hmacKey) {
        return std::nullopt;
    }
    auto content = aesCbc(true, *encryptionKey, header.iv, plain);
    if (!content) {
        return std::nullopt;
    }
    Bytes out = headerBytes(header);
    out.insert(out.end(), content->begin(), content->end());
    auto mac = hmacSha256(*hmacKey, out);
    if (!mac) {
        return std::nullopt;
    }
    out.insert(out.end(), mac->begin(), mac->end());
    OPENSSL_cleanse(encryptionKey->data(), encryptionKey->size());
    OPENSSL_cleanse(hmacKey->data(), hmacKey->size());
    return out;
}

// Each call gets new salts and a new IV, so sealing the same input twice gives different bytes.
std::optional<Bytes> seal(std::span<const std::uint8_t> plain, std::string_view password) {
    auto header = freshHeader();
    if (!header) {
        return std::nullopt;
    }
    return seal(plain, password, *header);
}

const char* describe(OpenError error) {
    switch (error) {
        case OpenError::None:
            return "ok";
        case OpenError::Truncated:
            return "file is too short to be a container";
        case OpenError::BadVersion:
            return "unsupported format version";
        case OpenError::BadOptions:
            return "keys are not password-derived";
        case OpenError::BadLength:
            return "content is not a whole number of cipher blocks";
        case OpenError::BadHmac:
            return "HMAC does not match (wrong password or damaged file)";
        case OpenError::BadPadding:
            return "content padding is damaged";
        case OpenError::Crypto:
            return "cryptographic library failure";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown error";
}

std::optional<Bytes> open(std::span<const std::uint8_t> container, std::string_view password,
                          OpenError* error) {
    // Records the reason when the caller asked for it and returns nothing; every refusal below
    // goes through it.
    auto fail = [error](OpenError why) -> std::optional<Bytes> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    if (error != nullptr) {
        *error = OpenError::None;
    }
    // PKCS#7 always adds at least one byte, so even empty content fills one block.
    if (container.size() < kHeaderSize + kIvSize + kHmacSize) {
        return fail(OpenError::Truncated);
    }
    // Versions 2 and 3 share the layout, so both are read the same way.
    if (container[0] != kVersion && container[0] != kLegacyVersion) {
        return fail(OpenError::BadVersion);
    }
    if (container[1] != kOptionPasswordKeys) {
        return fail(OpenError::BadOptions);
    }
    // What lies between header and MAC must be whole 16-byte blocks; the smallest accepted file,
    // 82 bytes, is 34 + 16 + 32 with one block of content.
    const std::size_t contentSize = container.size() - kHeaderSize - kHmacSize;
    if (contentSize % kIvSize != 0) {
        return fail(OpenError::BadLength);
    }
    auto encryptionSalt = container.subspan(2, kSaltSize);
    auto hmacSalt = container.subspan(2 + kSaltSize, kSaltSize);
    // The IV follows the two salts at offset 18 and is read in place as 16 bytes behind a raw
    // pointer.
    const std::uint8_t* iv = container.data() + 2 + 2 * kSaltSize;
    auto signedPart = container.first(kHeaderSize + contentSize);
    auto storedMac = container.last(kHmacSize);

    // Only the HMAC key is derived before the MAC check; the encryption key is derived only after
    // the check passes.
    auto hmacKey = deriveKey(password, hmacSalt);
    if (!hmacKey) {
        return fail(OpenError::Crypto);
    }
    auto mac = hmacSha256(*hmacKey, signedPart);
    OPENSSL_cleanse(hmacKey->data(), hmacKey->size());
    if (!mac) {
        return fail(OpenError::Crypto);
    }
    // Checked before decrypting, and in constant time, so the file cannot be probed byte by byte.
    if (CRYPTO_memcmp(mac->data(), storedMac.data(), kHmacSize) != 0) {
        return fail(OpenError::BadHmac);
    }
    auto encryptionKey = deriveKey(password, encryptionSalt);
    if (!encryptionKey) {
        return fail(OpenError::Crypto);
    }
    // Any failure of this decryption, chiefly a final block whose padding does not check, is
    // reported as BadPadding.
    auto plain = aesCbc(false, *encryptionKey, iv, container.subspan(kHeaderSize, contentSize));
    OPENSSL_cleanse(encryptionKey->data(), encryptionKey->size());
    if (!plain) {
        return fail(OpenError::BadPadding);
    }
    return plain;
}

}  // namespace corvane::awb
