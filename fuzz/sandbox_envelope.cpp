// The sandbox server's reading of a request body: the "envkeydata" field (raw or percent-escaped), Base64,
// the RSA blocks and the parameter text. The first byte picks the input's role: a whole body as a client may
// send it, or a parameter text that the harness seals with the server's public key, so the opened envelope is
// parsed too.
#include "envelope.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

const sandbox::EnvelopeKey& serverKey() {
    static const auto key = sandbox::EnvelopeKey::load(CORVANE_FUZZ_SERVER_KEY);
    if (!key) std::abort();
    return *key;
}

}  // namespace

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
