#include "sdk/net/rsa_util.h"

#include "platform/security/crypto.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/system_log.h"
#include "platform/security/keychain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace corvane {

using platform::Bytes;
using platform::security::SecKeyRef;
namespace keychain = platform::keychain;
namespace security = platform::security;

namespace {

constexpr const char* kBeginMarker = "-----BEGIN PUBLIC KEY-----";
constexpr const char* kEndMarker = "-----END PUBLIC KEY-----";

// The algorithm identifier of rsaEncryption with a NULL parameter, as it follows the outer sequence's length.
constexpr std::array<std::uint8_t, 15> kRSAAlgorithmIdentifier = {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

// Reads a DER length field at `pos` (which it advances) without reading past `limit`; the value must also fit
// between the new position and `limit`.
std::optional<std::size_t> readLength(const Bytes& der, std::size_t& pos, std::size_t limit) {
    if (pos >= limit) return std::nullopt;
    const std::uint8_t first = der[pos++];
    std::size_t length = first;
    if (first > 0x80) {
        const std::size_t count = first - 0x80u;
        if (count > 4 || count > limit - pos) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | der[pos++];
    } else if (first == 0x80) {
        return std::nullopt;  // indefinite length has no place in DER
    }
    if (length > limit - pos) return std::nullopt;
    return length;
}

std::string keyBody(const std::string& text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    const auto begin = text.find(kBeginMarker);
    const auto end = text.find(kEndMarker);
    if (begin != std::string::npos && end != std::string::npos) {
        from = begin + std::strlen(kBeginMarker);
        to = std::max(end, from);  // markers in the wrong order leave nothing
    }
    std::string stripped;
    stripped.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n' && c != '\t' && c != ' ') stripped.push_back(c);
    }
    return stripped;
}

keychain::Attributes keyItemQuery() {
    keychain::Attributes query;
    query.itemClass = keychain::ItemClass::Key;
    query.keyType = keychain::kSecAttrKeyTypeRSA;
    const std::string tag = kRSAUtilKeyTag;
    query.applicationTag = Bytes(tag.begin(), tag.end());
    return query;
}

// The key imported for the last key text into this app's keychain. The key text is fixed for a run, so a
// request reuses the reference instead of reading the key item and parsing it again; another key text, or
// another app home (a new keychain), imports afresh.
SecKeyRef importedKey(const std::string& publicKey) {
    struct Imported {
        std::string text;
        std::string home;
        SecKeyRef key;
    };
    static std::mutex mutex;
    static auto* imported = new Imported();  // never destroyed, like the SDK's other process-wide state
    const std::string home = platform::AppSandbox::home();
    std::lock_guard lock(mutex);
    if (imported->key && imported->text == publicKey && imported->home == home) return imported->key;
    SecKeyRef key = RSAUtil::addPublicKey(publicKey);
    if (key) *imported = Imported{publicKey, home, key};
    return key;
}

SecKeyRef currentKeyIfSame(keychain::Attributes query, const Bytes& pkcs1) {
    query.keyClass.emplace(keychain::kSecAttrKeyClassPublic);
    Bytes stored;
    if (keychain::copyMatching(query, &stored) != keychain::errSecSuccess || stored != pkcs1) return nullptr;
    return security::SecKeyCreateWithPKCS1PublicKey(stored);
}

}  // namespace

std::optional<std::string> RSAUtil::publicKeyEncryptText(const std::string& text,
                                                         const std::optional<std::string>& publicKey) {
    auto cipher = publicKeyEncryptData(Bytes(text.begin(), text.end()), publicKey);
    if (!cipher) return std::nullopt;
    return base64_encode_data(*cipher);
}

std::optional<Bytes> RSAUtil::publicKeyEncryptData(const Bytes& data,
                                                   const std::optional<std::string>& publicKey) {
    if (!publicKey) return std::nullopt;
    SecKeyRef key = importedKey(*publicKey);
    if (!key) return std::nullopt;
    return encryptBlocks(data, key);
}

SecKeyRef RSAUtil::addPublicKey(const std::string& publicKey) {
    auto pkcs1 = stripPublicKeyHeader(base64_decode(keyBody(publicKey)));
    if (!pkcs1) return nullptr;

    keychain::Attributes item = keyItemQuery();
    // The item usually holds this very key from the previous request; rewriting it would cost two durable
    // keychain writes per request for the same end state, so an identical item is used as it is.
    if (SecKeyRef current = currentKeyIfSame(item, *pkcs1)) return current;
    keychain::remove(item);
    item.keyClass.emplace(keychain::kSecAttrKeyClassPublic);
    item.valueData = std::move(*pkcs1);
    const int status = keychain::add(item);
    if (status != keychain::errSecSuccess && status != keychain::errSecDuplicateItem) return nullptr;

    item.valueData.reset();
    SecKeyRef key;
    if (security::SecItemCopyKey(item, &key) != keychain::errSecSuccess) return nullptr;
    return key;
}

std::optional<Bytes> RSAUtil::stripPublicKeyHeader(const Bytes& der) {
    if (der.empty() || der[0] != 0x30) return std::nullopt;
    std::size_t pos = 1;
    auto outer = readLength(der, pos, der.size());
    if (!outer) return std::nullopt;
    const std::size_t end = pos + *outer;

    if (end - pos < kRSAAlgorithmIdentifier.size() ||
        std::memcmp(der.data() + pos, kRSAAlgorithmIdentifier.data(), kRSAAlgorithmIdentifier.size()) != 0) {
        return std::nullopt;
    }
    pos += kRSAAlgorithmIdentifier.size();

    if (pos >= end || der[pos] != 0x03) return std::nullopt;
    ++pos;
    auto bits = readLength(der, pos, end);
    if (!bits || *bits < 2 || der[pos] != 0x00) return std::nullopt;
    ++pos;
    return Bytes(der.begin() + static_cast<std::ptrdiff_t>(pos),
                 der.begin() + static_cast<std::ptrdiff_t>(pos + *bits - 1));
}

std::optional<Bytes> RSAUtil::encryptBlocks(const Bytes& data, const SecKeyRef& key) {
    const std::size_t block = security::SecKeyGetBlockSize(key);
    if (block <= 11) return std::nullopt;
    const std::size_t piece = block - 11;
    Bytes cipher;
    cipher.reserve((data.size() / piece + 1) * block);
    Bytes out(block);
    for (std::size_t offset = 0; offset < data.size(); offset += piece) {
        const std::size_t length = std::min(piece, data.size() - offset);
        std::size_t written = out.size();
        const int status = security::SecKeyEncrypt(key, security::SecPadding::PKCS1, data.data() + offset,
                                                   length, out.data(), &written);
        if (status != keychain::errSecSuccess) {
            platform::systemLog("SecKeyEncrypt fail. Error Code: " + std::to_string(status));
            return std::nullopt;
        }
        cipher.insert(cipher.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    }
    return cipher;
}

// Base64 as the platform writes it: standard alphabet, "=" padding, no line breaks; decoding skips anything
// outside the alphabet.
Bytes RSAUtil::base64_decode(const std::string& text) {
    return platform::crypto::base64Decode(text);
}

std::string RSAUtil::base64_encode_data(const Bytes& data) {
    return platform::crypto::base64Encode(data);
}

}  // namespace corvane
