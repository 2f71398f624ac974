/*
 * Implements the RSA envelope that carries a request's fields, along with the Base64 and percent
 * codecs it needs. EnvelopeKey hides an OpenSSL private key behind Impl and works in blocks the
 * size of the key. openEnvelope chains envelopeFieldOfBody, base64Decode, decrypt and
 * parseParameterText, and stops with nothing at the first step that yields nothing. Each OpenSSL
 * failure clears the thread's error queue.
 */
#include "envelope.h"

#include "file_input.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdio>

namespace sandbox {

struct EnvelopeKey::Impl {
    EVP_PKEY* pkey = nullptr;
    // The key size in bytes (256 for a 2048-bit key), which is the length of every ciphertext
    // block.
    int blockSize = 0;
    ~Impl() { EVP_PKEY_free(pkey); }
};

EnvelopeKey::EnvelopeKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnvelopeKey::~EnvelopeKey() = default;

std::shared_ptr<EnvelopeKey> EnvelopeKey::load(const std::string& pemPath, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<EnvelopeKey> {
        if (error) *error = why;
        return nullptr;
    };
    std::string why;
    std::optional<std::string> pem = readRegularFile(pemPath, kMaxKeyFileBytes, &why);
    if (!pem) return fail("cannot read the key file " + why);
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // A failed parse leaves entries on the thread's OpenSSL error queue. Clearing them keeps them
    // out of later, unrelated checks.
    ERR_clear_error();
    if (!pkey) return fail("no PEM private key in " + pemPath);
    // The Impl takes the key before the type and size checks, so the failing returns below free it
    // through Impl's destructor.
    auto impl = std::make_unique<Impl>();
    impl->pkey = pkey;
    if (EVP_PKEY_base_id(pkey) != EVP_PKEY_RSA) return fail("the key in " + pemPath + " is not an RSA key");
    impl->blockSize = EVP_PKEY_get_size(pkey);
    // PKCS #1 v1.5 padding uses 11 bytes of every block, so a key of 11 bytes or less would leave
    // encrypt no room for data.
    if (impl->blockSize <= 11) return fail("the key in " + pemPath + " is too small");
    return std::shared_ptr<EnvelopeKey>(new EnvelopeKey(std::move(impl)));
}

int EnvelopeKey::blockSize() const {
    return impl_->blockSize;
}

namespace {

struct CtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

}  // namespace

std::optional<std::string> EnvelopeKey::decrypt(std::string_view ciphertext) const {
    const size_t block = static_cast<size_t>(impl_->blockSize);
    // Blocks decrypt one at a time, so a length of 300 with a 256-byte block is refused. An empty
    // text passes and yields an empty string.
    if (ciphertext.size() % block != 0) return std::nullopt;
    // A context per call: contexts are not safe to share between the server's worker threads.
    CtxPtr ctx(EVP_PKEY_CTX_new(impl_->pkey, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string plain;
    plain.reserve(ciphertext.size());
    std::string out(block, '\0');
    for (size_t pos = 0; pos < ciphertext.size(); pos += block) {
        // outLen is in-out: it goes in as the buffer's room and comes back as the block's
        // plaintext length, so it must be reset for each block.
        size_t outLen = out.size();
        auto* in = reinterpret_cast<const unsigned char*>(ciphertext.data() + pos);
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in, block) <=
            0) {
            ERR_clear_error();
            return std::nullopt;
        }
        plain.append(out.data(), outLen);
    }
    return plain;
}

std::optional<std::string> EnvelopeKey::encrypt(std::string_view plaintext) const {
    const size_t block = static_cast<size_t>(impl_->blockSize);
    // Data per block under PKCS #1 v1.5. With 256-byte blocks, 500 bytes go out as 245, 245 and
    // 10, giving 768 bytes of ciphertext.
    const size_t chunk = block - 11;
    CtxPtr ctx(EVP_PKEY_CTX_new(impl_->pkey, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string cipher;
    std::string out(block, '\0');
    for (size_t pos = 0; pos < plaintext.size(); pos += chunk) {
        size_t n = std::min(chunk, plaintext.size() - pos);
        size_t outLen = out.size();
        auto* in = reinterpret_cast<const unsigned char*>(plaintext.data() + pos);
        if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in, n) <= 0) {
            ERR_clear_error();
            return std::nullopt;
        }
        cipher.append(out.data(), outLen);
    }
    return cipher;
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == ' ') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding without the form rule that turns "+" into a space: Base64 needs its "+".
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%". A "%4" at the end of the text, or "%zz", is copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = base64Value(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Each symbol adds 6 bits, and a byte is emitted once 8 are held. Three symbols give 18
        // bits: one byte after the second symbol, one after the third, and 2 bits left over.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // A lone trailing symbol carries fewer than 8 bits: the text was cut short.
    if (bits >= 6) return std::nullopt;
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Whole groups: three bytes form a 24-bit number, which is cut into four 6-bit symbols.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                     static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    // A tail of two bytes gives three symbols and "=". A tail of one byte gives two symbols and
    // "==".
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> envelopeFieldOfBody(std::string_view body) {
    constexpr std::string_view kName = "envkeydata=";
    size_t start = 0;
    // The <= also examines the empty piece after a trailing "&". Then start moves past body.size()
    // and the loop ends.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view piece = body.substr(start, end - start);
        if (piece.substr(0, kName.size()) == kName) {
            std::string_view value = piece.substr(kName.size());
            // Decoded only when a "%" is present. Otherwise the raw value is returned as it is,
            // "+" included.
            if (value.find('%') != std::string_view::npos) return percentDecode(value);
            return std::string(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

Fields parseParameterText(std::string_view text) {
    Fields fields;
    std::string* previous = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        size_t eq = piece.find('=');
        // A piece with no "=" that comes before any field has nowhere to go and is dropped.
        if (eq == std::string_view::npos) {
            if (previous) {
                previous->append("&");
                previous->append(percentDecode(piece));
            }
        } else if (eq > 0) {
            // A repeated name overwrites the earlier value. Map elements never move when others
            // are inserted, so previous stays valid.
            std::string& slot = fields[std::string(piece.substr(0, eq))];
            // Splitting on "&" and "=" happens before decoding, so an escaped "%26" stays inside
            // the value.
            slot = percentDecode(piece.substr(eq + 1));
            previous = &slot;
        }
        start = end + 1;
    }
    return fields;
}

std::optional<Fields> openEnvelope(const EnvelopeKey& key, std::string_view body) {
    auto field = envelopeFieldOfBody(body);
    // An absent or empty field, or one that decodes to no bytes, is not an envelope.
    if (!field || field->empty()) return std::nullopt;
    auto cipher = base64Decode(*field);
    if (!cipher || cipher->empty()) return std::nullopt;
    auto plain = key.decrypt(*cipher);
    if (!plain) return std::nullopt;
    return parseParameterText(*plain);
}

}  // namespace sandbox
