// The envelope's public-key text, as a studio's setting gives it: PEM body or whole PEM, markers and white
// space allowed, Base64 of a subject-public-key-info whose DER lengths are walked by hand. The first byte
// picks the input's form: key text into the import (which stores a key that parses in the keychain), or DER
// bytes straight into the walk and the key parser. A key that imports must encrypt.
#include "platform/security/sec_key.h"
#include "sdk/net/rsa_util.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

void encryptWith(const platform::security::SecKeyRef& key) {
    const platform::Bytes sample = {'k', '=', 'v', '&'};
    auto cipher = corvane::RSAUtil::encryptBlocks(sample, key);
    if (cipher && cipher->size() != platform::security::SecKeyGetBlockSize(key)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)corvane::fuzz::fuzzHome();
    if (size == 0) return 0;
    if (data[0] & 1) {
        const std::string text(corvane::fuzz::asText(data + 1, size - 1));
        if (auto key = corvane::RSAUtil::addPublicKey(text)) encryptWith(key);
        return 0;
    }
    const platform::Bytes der(data + 1, data + size);
    auto pkcs1 = corvane::RSAUtil::stripPublicKeyHeader(der);
    if (!pkcs1) return 0;
    if (pkcs1->size() >= der.size()) std::abort();  // the key lies inside its wrapper
    if (auto key = platform::security::SecKeyCreateWithPKCS1PublicKey(*pkcs1)) encryptWith(key);
    return 0;
}
