// RSA public-key references: an OpenSSL key object plus the encryption context kept for it, so that a run of
// block encryptions with one reference sets the context up once.
#include "platform/security/sec_key.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace platform::security {

// Owns the EVP_PKEY it is given and, once built, one PKCS #1 encryption context. Copying is
// deleted so each is freed once, by the destructor.
class SecKey {
  public:
    explicit SecKey(EVP_PKEY* key) : key_(key) {}
    ~SecKey() {
        if (context_) EVP_PKEY_CTX_free(context_);
        EVP_PKEY_free(key_);
    }
    SecKey(const SecKey&) = delete;
    SecKey& operator=(const SecKey&) = delete;

    // The modulus size in bytes: 256 for a 2048-bit key.
    std::size_t blockSize() const { return static_cast<std::size_t>(EVP_PKEY_get_size(key_)); }

    // Builds the context on the first call and keeps it for later calls. On failure it frees the
    // context and caches nothing, so the next call tries again.
    EVP_PKEY_CTX* pkcs1EncryptionContext() {
        if (context_) return context_;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
        if (!context) return nullptr;
        if (EVP_PKEY_encrypt_init(context) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0) {
            EVP_PKEY_CTX_free(context);
            return nullptr;
        }
        context_ = context;
        return context_;
    }

  private:
    EVP_PKEY* key_;
    EVP_PKEY_CTX* context_ = nullptr;
};

// Parses DER PKCS #1 RSAPublicKey bytes. It rejects empty input, bytes left after the key (the
// cursor must reach the end) and any key that is not RSA.
SecKeyRef SecKeyCreateWithPKCS1PublicKey(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    if (!key) return nullptr;
    if (cursor != der.data() + der.size() || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::make_shared<SecKey>(key);
}

// Clears *key first, so any failure leaves it null. Statuses from copyMatching pass through; a
// stored value that does not parse gives errSecDecode.
int SecItemCopyKey(const keychain::Attributes& query, SecKeyRef* key) {
    if (!key) return keychain::errSecParam;
    key->reset();
    Bytes value;
    const int status = keychain::copyMatching(query, &value);
    if (status != keychain::errSecSuccess) return status;
    SecKeyRef found = SecKeyCreateWithPKCS1PublicKey(value);
    if (!found) return keychain::errSecDecode;
    *key = std::move(found);
    return keychain::errSecSuccess;
}

std::size_t SecKeyGetBlockSize(const SecKeyRef& key) {
    return key ? key->blockSize() : 0;
}

int SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const std::uint8_t* plainText,
                  std::size_t plainLength, std::uint8_t* cipherText, std::size_t* cipherLength) {
    // A null plainText is accepted only with length 0.
    if (!key || !cipherText || !cipherLength || (plainLength > 0 && !plainText)) return keychain::errSecParam;
    if (padding != SecPadding::PKCS1) return keychain::errSecParam;
    const std::size_t block = key->blockSize();
    // PKCS #1 v1.5 padding takes 11 bytes: with a 256-byte key, plain may be up to 245 bytes and
    // the output buffer must hold at least 256.
    if (block < 11 || plainLength > block - 11 || *cipherLength < block) return keychain::errSecParam;
    EVP_PKEY_CTX* context = key->pkcs1EncryptionContext();
    if (!context) return keychain::errSecDecode;
    std::size_t written = *cipherLength;
    // Gives EVP_PKEY_encrypt a non-null pointer when the plaintext is empty.
    static const std::uint8_t kNothing = 0;
    if (EVP_PKEY_encrypt(context, cipherText, &written, plainLength ? plainText : &kNothing, plainLength) <=
        0) {
        return keychain::errSecDecode;
    }
    *cipherLength = written;
    return keychain::errSecSuccess;
}

}  // namespace platform::security
