// Opening the request envelope: the "envkeydata" form field, Base64 of RSA PKCS #1 v1.5 blocks under the
// server's key, holding a "key=value&" parameter text. Used by the request router of the server; written
// independently of the SDK's own envelope code on purpose.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

using Fields = std::map<std::string, std::string>;

class EnvelopeKey {
  public:
    // Loads a PEM private key (PKCS #1 or PKCS #8). Nothing when the file is missing or not an RSA key.
    static std::shared_ptr<EnvelopeKey> load(const std::string& pemPath, std::string* error = nullptr);
    ~EnvelopeKey();

    // Decrypts the concatenated blocks; nothing when the length is not a whole number of blocks or any block
    // fails. Safe to call from many threads at once.
    std::optional<std::string> decrypt(std::string_view ciphertext) const;
    // Inverse of decrypt with the public half; tests and the load generator build their envelopes with it.
    std::optional<std::string> encrypt(std::string_view plaintext) const;
    int blockSize() const;

  private:
    struct Impl;
    explicit EnvelopeKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The value of "envkeydata" in a form body, as sent: raw Base64 ("+" stays "+"), or percent-escaped by
// clients that escape their forms.
std::optional<std::string> envelopeFieldOfBody(std::string_view body);

// Standard Base64 with "=" padding; decoding skips characters outside the alphabet, except that a space is
// read as "+" (what a form decoder makes of an unescaped "+").
std::optional<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

// "key=value&" pairs: the first "=" splits a pair, the empty piece after the last "&" is ignored, and each
// value is percent-decoded ("%26" is "&"; "+" stays "+", a "%" without two hex digits stays as it is). The
// client escapes
// "%", "&", "=", "+" and control characters in values, so a typed "1&uid=999" arrives as one field. A piece
// without any "=" comes only from a client that escaped nothing: it is the rest of a value that held an "&"
// and is joined back onto the previous value.
Fields parseParameterText(std::string_view text);

// The whole way from a form body to the fields; nothing when the envelope does not open.
std::optional<Fields> openEnvelope(const EnvelopeKey& key, std::string_view body);

}  // namespace sandbox
