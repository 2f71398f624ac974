// RSAUtil: encrypts the parameter text of every server request with the server's RSA public key.
//
// Used by the request envelope. The key text is imported into the keychain as the key item "RSAUtil_PubKey"
// (an earlier item is replaced) when it is first used in a run (again when the key text or the app's home
// changes), and the text is encrypted with PKCS #1 v1.5 in pieces of block size − 11 bytes. Every failure
// answers nothing; only a failed piece writes a log line.
#pragma once

#include "platform/foundation/values.h"
#include "platform/security/sec_key.h"

#include <optional>
#include <string>

namespace corvane {

class RSAUtil {
  public:
    // Base64 (no line breaks) of the ciphertext of the text's UTF-8 bytes.
    static std::optional<std::string> publicKeyEncryptText(const std::string& text,
                                                           const std::optional<std::string>& publicKey);
    static std::optional<platform::Bytes> publicKeyEncryptData(const platform::Bytes& data,
                                                               const std::optional<std::string>& publicKey);

    // Imports a public key text (PEM body, markers and white space allowed) and answers a reference to it.
    static platform::security::SecKeyRef addPublicKey(const std::string& publicKey);

    // The PKCS #1 key inside a subject-public-key-info DER encoding of an RSA key. Every length is checked
    // against the input: a short, truncated or malformed encoding answers nothing.
    static std::optional<platform::Bytes> stripPublicKeyHeader(const platform::Bytes& der);

    // Encrypts in pieces of block size − 11 bytes; the reference is released in every case.
    static std::optional<platform::Bytes> encryptBlocks(const platform::Bytes& data,
                                                        const platform::security::SecKeyRef& key);

    // Standard alphabet with "=" padding; decoding skips every character outside the alphabet.
    static platform::Bytes base64_decode(const std::string& text);
    static std::string base64_encode_data(const platform::Bytes& data);
};

// The application tag of the imported key item.
inline constexpr const char* kRSAUtilKeyTag = "RSAUtil_PubKey";

}  // namespace corvane
