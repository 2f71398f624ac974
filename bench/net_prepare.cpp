// Request preparation: a typical login request (all common fields, about 1 KB of parameter text) turned into
// its "envkeydata" body (parameter text, key import through the keychain, RSA encryption), against OpenSSL's
// bare RSA encryption of the same bytes with a key already loaded. The ratio between the two medians is the
// price of the envelope's way of working (a fresh key import for every request).
#include "bench_app.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/security/keychain.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/api_client.h"
#include "sdk/net/request_envelope.h"
#include "sdk/net/rsa_util.h"
#include "sdk/ui/sdk_utils.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct Sandbox : corvane::bench::BenchApp {
    Sandbox() { corvane::SDKContext::shared().GameID = "10042"; }
};

// A login with an e-mail and a verification code, and the extension text a sign-in adapter sends.
platform::Value typicalLoginFields() {
    platform::Value extension = {{"nickname", "Player One"},
                                 {"avatar", "https://graph.example.com/10223344556677889/picture?type=large"},
                                 {"idToken", std::string(420, 'k')},
                                 {"locale", "ko_KR"}};
    return {{"type", "email"},
            {"username", "player.one@example.com"},
            {"verify", "583920"},
            {"extension", *corvane::SDKUtils::jsonText(extension)},
            {"token", "d41d8cd98f00b204e9800998ecf8427e"}};
}

EVP_PKEY* developmentPublicKey() {
    FILE* file = std::fopen(CORVANE_SOURCE_DIR "/dev-keys/sandbox-rsa1024-public.pem", "r");
    if (!file) return nullptr;
    EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return key;
}

void BM_PrepareLoginRequest(benchmark::State& state) {
    Sandbox sandbox;
    const platform::Value fields = typicalLoginFields();
    std::size_t textBytes = 0;
    std::size_t bodyBytes = 0;
    for (auto _ : state) {
        const std::string text = corvane::APIClient::buildParameterText(fields);
        const std::string body = corvane::envelope::body(text);
        textBytes = text.size();
        bodyBytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["parameter_text_bytes"] = static_cast<double>(textBytes);
    state.counters["body_bytes"] = static_cast<double>(bodyBytes);
}

void BM_BareOpenSSLEncryption(benchmark::State& state) {
    Sandbox sandbox;
    EVP_PKEY* key = developmentPublicKey();
    if (!key) {
        state.SkipWithError("development public key not found");
        return;
    }
    const std::string text = corvane::APIClient::buildParameterText(typicalLoginFields());
    const std::size_t block = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    std::string cipher;
    for (auto _ : state) {
        cipher.clear();
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_encrypt_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
        unsigned char out[512];
        for (std::size_t offset = 0; offset < text.size(); offset += block - 11) {
            std::size_t length = sizeof(out);
            const std::size_t piece = std::min(block - 11, text.size() - offset);
            EVP_PKEY_encrypt(context, out, &length,
                             reinterpret_cast<const unsigned char*>(text.data()) + offset, piece);
            cipher.append(reinterpret_cast<const char*>(out), length);
        }
        EVP_PKEY_CTX_free(context);
        benchmark::DoNotOptimize(cipher.data());
    }
    state.counters["parameter_text_bytes"] = static_cast<double>(text.size());
    EVP_PKEY_free(key);
}

// The import alone (keychain delete, add and lookup), to show where the preparation time goes.
void BM_KeyImportOnly(benchmark::State& state) {
    Sandbox sandbox;
    const auto key = corvane::SDKContext::shared().RSA_PublicKey();
    for (auto _ : state) {
        auto reference = corvane::RSAUtil::addPublicKey(key.value_or(""));
        benchmark::DoNotOptimize(reference.get());
    }
}

// The parameter text alone: every common field's source read afresh.
void BM_ParameterTextOnly(benchmark::State& state) {
    Sandbox sandbox;
    const platform::Value fields = typicalLoginFields();
    for (auto _ : state) {
        const std::string text = corvane::APIClient::buildParameterText(fields);
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(BM_PrepareLoginRequest)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenSSLEncryption)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParameterTextOnly)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyImportOnly)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
