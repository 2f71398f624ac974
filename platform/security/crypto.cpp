/*
 * Wraps OpenSSL's random, digest, HMAC, PBKDF2, AES and RSA signing calls behind byte-vector
 * functions, and adds hand-written hex and base64 codecs. The ECB and CBC wrappers all go through
 * one internal runner, which checks key and IV lengths against the cipher before it creates a
 * context. The GCM pair builds its own context so that it can set the nonce length and handle the
 * tag. Functions that can fail report it as an empty vector or std::nullopt, and every OpenSSL
 * object is held in a unique_ptr so it is freed on each early return.
 */
#include "platform/security/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

namespace platform::crypto {

namespace {

// Lets CipherContext free the EVP context on every return path of runCipher and the GCM functions.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Runs a whole encryption or decryption in one update-plus-final pass. A null iv passes no IV,
// which ECB takes. Returns nullopt when the key or IV length differs from the cipher's, or when
// any EVP step fails, such as a decrypt whose padding does not check out.
std::optional<Bytes> runCipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes* iv,
                               const Bytes& data) {
    // A 32-byte key given to AES-128-ECB, which takes 16, is rejected here.
    if (static_cast<int>(key.size()) != EVP_CIPHER_key_length(cipher)) return std::nullopt;
    if (iv && static_cast<int>(iv->size()) != EVP_CIPHER_iv_length(cipher)) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv ? iv->data() : nullptr,
                                  encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Room for the input plus headroom for the padding block that final appends: encrypting 20
    // bytes with 16-byte blocks yields 32, within 20 + 32 = 52.
    Bytes out(data.size() + 32);
    int produced = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &last) != 1) {
        return std::nullopt;
    }
    // Trims to the bytes update and final actually wrote; on decryption the removed padding makes
    // this shorter than the input.
    out.resize(static_cast<std::size_t>(produced) + static_cast<std::size_t>(last));
    return out;
}

// One-shot digest. An empty result marks failure, since a successful MD5 or SHA-256 digest is
// never empty.
Bytes digest(const EVP_MD* md, const std::uint8_t* data, std::size_t length) {
    // Large enough for any EVP digest, then resized to the real size: 16 for MD5, 32 for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data, length, out.data(), &size, md, nullptr) != 1) return {};
    out.resize(size);
    return out;
}

// Together these lay out the sealed format nonce | ciphertext | tag; Seal and Open take every
// offset from them.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

}  // namespace

// Count 0 returns an empty vector without calling RAND_bytes. A failure also returns empty, so
// callers compare the size against count, as aes256GcmSeal does.
Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return {};
    return out;
}

Bytes md5(const Bytes& data) {
    return digest(EVP_md5(), data.data(), data.size());
}
// Hashes the view's bytes as they are, with no terminator.
Bytes md5(std::string_view text) {
    return digest(EVP_md5(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
Bytes sha256(const Bytes& data) {
    return digest(EVP_sha256(), data.data(), data.size());
}

// One-shot HMAC; HMAC returns null on failure, which maps to an empty result. A success gives 32
// bytes.
Bytes hmacSha256(const Bytes& key, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
             &size) == nullptr) {
        return {};
    }
    out.resize(size);
    return out;
}

// Unequal sizes return false at once, so only the length shows in timing. Equal-length contents
// are compared in time that does not depend on where they differ.
bool constantTimeEqual(const Bytes& a, const Bytes& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Derives keyLength bytes from the password and salt; an empty result marks failure.
Bytes pbkdf2Sha1(std::string_view password, const Bytes& salt, int iterations, std::size_t keyLength) {
    Bytes out(keyLength);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha1(), static_cast<int>(keyLength),
                          out.data()) != 1) {
        return {};
    }
    return out;
}

// ECB takes no IV, so null is passed and runCipher skips the IV length check.
std::optional<Bytes> aes128EcbEncrypt(const Bytes& key16, const Bytes& data) {
    return runCipher(EVP_aes_128_ecb(), true, key16, nullptr, data);
}
std::optional<Bytes> aes128EcbDecrypt(const Bytes& key16, const Bytes& data) {
    return runCipher(EVP_aes_128_ecb(), false, key16, nullptr, data);
}
std::optional<Bytes> aes256CbcEncrypt(const Bytes& key32, const Bytes& iv16, const Bytes& data) {
    return runCipher(EVP_aes_256_cbc(), true, key32, &iv16, data);
}
std::optional<Bytes> aes256CbcDecrypt(const Bytes& key32, const Bytes& iv16, const Bytes& data) {
    return runCipher(EVP_aes_256_cbc(), false, key32, &iv16, data);
}

// Draws a fresh 12-byte nonce per call and feeds aad as authenticated-only data, using a null
// output buffer. It then writes the ciphertext after the nonce and the tag after the ciphertext. A
// 5-byte plain gives 12 + 5 + 16 = 33 bytes.
std::optional<Bytes> aes256GcmSeal(const Bytes& key32, const Bytes& plain, std::string_view aad) {
    if (key32.size() != 32) return std::nullopt;
    Bytes nonce = randomBytes(kNonceSize);
    // Catches randomBytes' empty-vector failure.
    if (nonce.size() != kNonceSize) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The cipher is set first without key or nonce, so the IV length can be fixed before key and
    // nonce go in.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key32.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const std::uint8_t*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    Bytes out = nonce;
    // GCM's ciphertext is as long as the plaintext, so the tag starts at kNonceSize +
    // plain.size().
    out.resize(kNonceSize + plain.size() + kTagSize);
    int produced = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &produced, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + produced, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out.data() + kNonceSize + plain.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

// Takes the nonce from the first 12 bytes and the tag from the last 16. The tag is set before
// final, which checks it against the ciphertext and aad. A wrong key, any altered byte or
// different aad makes final fail, giving nullopt.
std::optional<Bytes> aes256GcmOpen(const Bytes& key32, const Bytes& sealed, std::string_view aad) {
    if (key32.size() != 32 || sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    // A 33-byte sealed value gives 33 - 12 - 16 = 5 bytes of ciphertext; an exactly 28-byte one
    // gives 0.
    std::size_t cipherLength = sealed.size() - kNonceSize - kTagSize;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // Copied out because the ctrl call takes a writable pointer and sealed is const.
    Bytes tag(sealed.end() - kTagSize, sealed.end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key32.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const std::uint8_t*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    // Sized above the ciphertext length, then trimmed below to what update and final wrote.
    Bytes plain(cipherLength + 16);
    int produced = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &produced, sealed.data() + kNonceSize,
                          static_cast<int>(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + produced, &length) != 1) {
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(produced) + static_cast<std::size_t>(length));
    return plain;
}

namespace {
// Two characters per byte, high nibble first: 0xA7 becomes "A7" or "a7", depending on the
// 16-character digits table.
std::string hex(const Bytes& data, const char* digits) {
    std::string out;
    out.reserve(data.size() * 2);
    for (auto byte : data) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}
}  // namespace

std::string hexUpper(const Bytes& data) {
    return hex(data, "0123456789ABCDEF");
}
std::string hexLower(const Bytes& data) {
    return hex(data, "0123456789abcdef");
}

// Each 3 input bytes become 4 characters; 1 or 2 leftover bytes are padded with "==" or "=". Four
// bytes give 8 characters, the last two "=".
std::string base64Encode(const Bytes& data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // ceil(n / 3) * 4 characters, the exact output length.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Packs the three bytes big-endian into 24 bits, read out as four 6-bit indexes.
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    if (i + 1 == data.size()) {
        std::uint32_t n = data[i] << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Adds 6 bits per alphabet character and emits a byte whenever 8 or more are held; fewer than 8
// leftover bits are dropped. "QQ==" gives 16, then 16 << 6 | 16 = 1040 with 12 bits, which emits
// (1040 >> 4) & 0xFF = 0x41.
Bytes base64Decode(std::string_view text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = sextet(c);
        if (value < 0) continue;
        // The unsigned shift drops old high bits, which were already emitted; only the lowest bits
        // + 8 are read.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Copies characters byte for byte, with no change of encoding.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// Parses the PEM key from a memory buffer. EVP_DigestSign is called twice: first with a null
// buffer to learn the maximum signature length, then to sign. The result is trimmed to the length
// actually written.
std::optional<Bytes> rsaSha256Sign(std::string_view privateKeyPem, const Bytes& data) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), BIO_free);
    if (!bio) return std::nullopt;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        return std::nullopt;
    }
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
        return std::nullopt;
    signature.resize(length);
    return signature;
}

}  // namespace platform::crypto
