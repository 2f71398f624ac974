// The sandbox server's reading of a request body: the "envkeydata" field (raw or percent-escaped), Base64,
// the RSA blocks and the parameter text. The first byte picks the input's role: a whole body as a client may
// send it, or a parameter text that the harness seals with the server's public key, so the opened envelope is
// parsed too.
//
// Every block is an RSA operation, which would be nearly all of a run. The harness has one key, a block
// always decrypts the same way, and any valid sealing of a block will do, so it remembers the results by
// block: a mutated input pays only for the blocks it changed. The operations themselves stay OpenSSL's.
#include "envelope.h"
#include "support/fuzz_app.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

using CryptFunction = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

CryptFunction opensslFunction(const char* name) {
    auto* real = reinterpret_cast<CryptFunction>(dlsym(RTLD_NEXT, name));
    if (real == nullptr) std::abort();
    return real;
}

struct Remembered {
    int status = 0;
    std::string output;
};

int rememberedCrypt(std::map<std::string, Remembered>& results, CryptFunction real, EVP_PKEY_CTX* ctx,
                    unsigned char* out, size_t* outLength, const unsigned char* in, size_t inLength) {
    if (out == nullptr) return real(ctx, out, outLength, in, inLength);  // a size query
    std::string block(reinterpret_cast<const char*>(in), inLength);
    auto found = results.find(block);
    if (found == results.end()) {
        Remembered result;
        size_t length = *outLength;
        result.output.resize(length);
        result.status =
            real(ctx, reinterpret_cast<unsigned char*>(result.output.data()), &length, in, inLength);
        result.output.resize(result.status > 0 ? length : 0);
        if (results.size() > 65536) results.clear();
        found = results.emplace(std::move(block), std::move(result)).first;
    }
    const Remembered& result = found->second;
    if (result.status <= 0) return result.status;
    if (result.output.size() > *outLength) return 0;
    std::copy(result.output.begin(), result.output.end(), out);
    *outLength = result.output.size();
    return result.status;
}

const sandbox::EnvelopeKey& serverKey() {
    static const auto key = sandbox::EnvelopeKey::load(CORVANE_FUZZ_SERVER_KEY);
    if (!key) std::abort();
    return *key;
}

}  // namespace

// The envelope code reaches OpenSSL's block operations through these names.
extern "C" int EVP_PKEY_decrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outLength,
                                const unsigned char* in, size_t inLength) {
    static std::map<std::string, Remembered> results;
    static const CryptFunction real = opensslFunction("EVP_PKEY_decrypt");
    return rememberedCrypt(results, real, ctx, out, outLength, in, inLength);
}

extern "C" int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outLength,
                                const unsigned char* in, size_t inLength) {
    static std::map<std::string, Remembered> results;
    static const CryptFunction real = opensslFunction("EVP_PKEY_encrypt");
    return rememberedCrypt(results, real, ctx, out, outLength, in, inLength);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const corvane::fuzz::ClearOpenSSLErrors clearErrors;
    if (size == 0) return 0;
    const std::string_view input = corvane::fuzz::asText(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        (void)sandbox::openEnvelope(serverKey(), input);
        (void)sandbox::parseParameterText(input);
        return 0;
    }
    if (input.empty()) return 0;  // nothing to seal
    auto cipher = serverKey().encrypt(input);
    if (!cipher) return 0;
    const std::string body = "envkeydata=" + sandbox::base64Encode(*cipher);
    auto fields = sandbox::openEnvelope(serverKey(), body);
    if (!fields) std::abort();  // a sealed text always opens
    if (*fields != sandbox::parseParameterText(input)) std::abort();
    return 0;
}
