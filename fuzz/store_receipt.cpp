// Purchases as the SDK and the server read them: the store's transaction data (the per-transaction receipt
// text, the store's queue of unfinished transactions as found on disk), the verification answer, the purchase
// record files kept until the server credits, and the app receipt document the server checks. The first input
// byte picks the reader; for the app receipt it also picks whether the harness signs the rest as the
// receipt's payload (so the purchases behind the signature check are read) or hands it over as the receipt
// data sent.
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/values.h"
#include "platform/security/crypto.h"
#include "platform/storekit/store_kit.h"
#include "receipts.h"
#include "sdk/net/request_envelope.h"
#include "sdk/pay/purchase_records.h"
#include "sdk/pay/verification_verdict.h"
#include "support/fuzz_app.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>

namespace {

using platform::Value;
namespace pay = corvane::pay;

void readReceiptText(std::string_view text) {
    const std::string environment = pay::environmentOfReceiptText(std::string(text));
    if (environment != "sandbox" && environment != "itunes") std::abort();
}

// A record file is named after its transaction and must stay inside its folder, whatever the identifier.
void checkRecordName(const std::string& transactionId) {
    const auto name = pay::recordFileName(transactionId);
    if (transactionId.empty()) {
        if (name) std::abort();
        return;
    }
    if (!name || name->find_first_of("/.") != name->size() - 6) std::abort();
}

void readQueueFile(std::string_view text) {
    const std::string folder = platform::AppSandbox::libraryPath() + "/StoreKit";
    platform::AppSandbox::createDirectory(folder);
    if (!platform::AppSandbox::writeFileAtomically(folder + "/queue.json", text)) std::abort();
    for (const auto& transaction : platform::storekit::StoreScript::persistedTransactions()) {
        const pay::TransactionFacts facts = pay::readTransaction(transaction);
        if (facts.transaction_id != transaction.transactionIdentifier) std::abort();
        checkRecordName(facts.transaction_id);
        (void)platform::storekit::transactionStateName(transaction.transactionState);
    }
}

// Both purchase paths read the answer by one rule: a credit is a 200 whose result names the purchase sent,
// and only then is the whole answer passed on with "Code" added.
void readVerificationAnswer(std::string_view body) {
    platform::net::URLResult finished;
    finished.data = std::string(body);
    const corvane::envelope::Outcome outcome = corvane::envelope::outcomeOf(finished);
    const Value& answer = outcome.answer;
    const Value sent = {{"transactionId", "1000"}, {"out_trade_no", "CV1"}, {"receipt_data", "e30="}};
    if (pay::verdictOf(answer, sent, "1000") == pay::Verdict::Credited) {
        if (platform::integerValue(platform::field(answer, "code")) != 200) std::abort();
        if (platform::scalarText(platform::path(answer, {"result", "out_trade_no"})) != "CV1") std::abort();
        Value result = answer;
        result["Code"] = "6";
        (void)result.dump();
    }
    (void)platform::textForm(platform::field(answer, "error"));
    // The helper's own receipt check counts only status 0.
    if (auto parsed = platform::parseJSON(body)) {
        (void)platform::integerValue(platform::field(*parsed, "status"));
    }
}

// A record as a crash or another program left it: read as the resend reads it, written again as the paths
// write it, it must read back the same.
void readRecordFile(std::string_view content) {
    const std::string path = pay::coordinatorRecordFolder() + "/fuzz.plist";
    if (!platform::AppSandbox::writeFileAtomically(path, content)) std::abort();
    const auto record = pay::readRecord(path);
    if (!record) return;
    const std::string transactionId = platform::textForm(platform::field(*record, "transaction_id"));
    const auto tag = platform::scalarText(platform::field(*record, "order_tag"));
    const Value& parameters = platform::field(*record, "params");
    checkRecordName(transactionId);
    if (transactionId.empty() || !parameters.is_object()) return;
    if (!pay::writeRecord(path, *record)) std::abort();
    const auto again = pay::readRecord(path);
    if (!again) std::abort();
    if (platform::textForm(platform::field(*again, "transaction_id")) != transactionId) std::abort();
    if (platform::scalarText(platform::field(*again, "order_tag")) != tag) std::abort();
    if (!platform::field(*again, "params").is_object()) std::abort();
}

// Receipts as the store's development key signs them (the seed corpus holds such documents).
const sandbox::ReceiptVerifier& storeVerifier() {
    static const auto loaded = sandbox::ReceiptVerifier::load(CORVANE_FUZZ_STORE_PUBLIC_KEY, nullptr);
    if (!loaded) std::abort();
    return *loaded;
}

// Payloads the harness signs itself: with a 1024-bit key made once per process and kept parsed, since reading
// a 2048-bit key and signing with it for every input would be most of a run. The verifier checks the
// signature the same way whatever the key's size.
struct HarnessSigner {
    EVP_PKEY* key = nullptr;
    std::shared_ptr<sandbox::ReceiptVerifier> verifier;

    HarnessSigner() {
        key = EVP_RSA_gen(1024);
        if (key == nullptr) std::abort();
        BIO* out = BIO_new(BIO_s_mem());
        if (out == nullptr || PEM_write_bio_PUBKEY(out, key) != 1) std::abort();
        char* pem = nullptr;
        const long length = BIO_get_mem_data(out, &pem);
        const std::string path = corvane::fuzz::fuzzHome() + "/harness-store-public.pem";
        if (!platform::AppSandbox::writeFileAtomically(
                path, std::string_view(pem, static_cast<std::size_t>(length))))
            std::abort();
        BIO_free(out);
        verifier = sandbox::ReceiptVerifier::load(path, nullptr);
        if (!verifier) std::abort();
    }

    platform::Bytes sign(const std::string& text) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t length = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) != 1 ||
            EVP_DigestSign(ctx, nullptr, &length, data, text.size()) != 1) {
            std::abort();
        }
        platform::Bytes signature(length);
        if (EVP_DigestSign(ctx, signature.data(), &length, data, text.size()) != 1) std::abort();
        EVP_MD_CTX_free(ctx);
        signature.resize(length);
        return signature;
    }
};

const HarnessSigner& harnessSigner() {
    static const HarnessSigner* signer = new HarnessSigner();  // lives for the process
    return *signer;
}

// The app receipt as the store writes it, around a payload of the fuzzer's choosing.
std::string signedReceiptData(std::string_view payload) {
    const std::string payloadText = platform::crypto::base64Encode(platform::crypto::bytesOf(payload));
    const Value document = {{"algorithm", "RSA-SHA256"},
                            {"payload", payloadText},
                            {"signature", platform::crypto::base64Encode(harnessSigner().sign(payloadText))}};
    return platform::crypto::base64Encode(platform::crypto::bytesOf(document.dump()));
}

void readAppReceipt(std::string_view input, bool sign) {
    const auto receipt = sign ? harnessSigner().verifier->verify(signedReceiptData(input))
                              : storeVerifier().verify(std::string(input));
    if (!receipt) {
        // A payload the store signed is refused only when it is no JSON object.
        if (sign && platform::parseJSON(input).value_or(Value()).is_object()) std::abort();
        return;
    }
    for (const auto& purchase : receipt->purchases) {
        if (receipt->find(purchase.transactionId) == nullptr) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const corvane::fuzz::ClearOpenSSLErrors clearErrors;
    (void)corvane::fuzz::fuzzHome();
    if (size == 0) return 0;
    const std::string_view input = corvane::fuzz::asText(data + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            readReceiptText(input);
            break;
        case 1:
            readQueueFile(input);
            break;
        case 2:
            readVerificationAnswer(input);
            break;
        case 3:
            readRecordFile(input);
            break;
        case 4:
            readAppReceipt(input, true);
            break;
        default:
            readAppReceipt(input, false);
            break;
    }
    return 0;
}
