/*
 * Checks a store receipt before anything is credited. verify Base64-decodes the outer JSON
 * document and requires the algorithm RSA-SHA256. It verifies the signature over the payload's
 * Base64 text, not over the decoded JSON, using the public key that load read. Only after that
 * does it decode and parse the payload into a Receipt with its purchases. A verifier can be made
 * only through load, which sets key_ before handing it out, so verify uses the key directly.
 */
#include "receipts.h"

#include "development_keys.h"
#include "envelope.h"
#include "file_input.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace sandbox {

// Owns the OpenSSL key and frees it together with the verifier; EVP_PKEY_free does nothing on
// null, so an empty Key needs no special case.
struct ReceiptVerifier::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

std::string defaultStoreKeyPath() {
    return developmentKeyPath("store-rsa2048-public.pem");
}

// Linear search that returns the first purchase with that id, or null; the pointer points into
// purchases and is good only while the receipt is unchanged.
const ReceiptPurchase* Receipt::find(const std::string& transactionId) const {
    for (const auto& purchase : purchases) {
        if (purchase.transactionId == transactionId) return &purchase;
    }
    return nullptr;
}

ReceiptVerifier::~ReceiptVerifier() = default;

// On failure returns null with error filled by loadPublicKeyFile; the key is handed to the
// verifier only once it has loaded.
std::shared_ptr<ReceiptVerifier> ReceiptVerifier::load(const std::string& path, std::string* error) {
    EVP_PKEY* pkey = loadPublicKeyFile(path, "the store's", error);
    if (!pkey) return nullptr;
    std::shared_ptr<ReceiptVerifier> verifier(new ReceiptVerifier);
    verifier->key_ = std::make_unique<Key>();
    verifier->key_->pkey = pkey;
    return verifier;
}

namespace {

// Reads a field as text: a string as it is, an integer in decimal (a transaction_id sent as the
// number 1000000123 becomes "1000000123"), and anything else, a missing key or a non-object as "",
// which callers treat as absent.
std::string text(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return "";
    const Json& value = object[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    return "";
}

}  // namespace

std::optional<Receipt> ReceiptVerifier::verify(const std::string& receiptData) const {
    auto documentText = base64Decode(receiptData);
    if (!documentText) return std::nullopt;
    const Json document = parseOutsideJson(*documentText).value_or(Json());
    if (!document.is_object() || text(document, "algorithm") != "RSA-SHA256") return std::nullopt;
    const std::string payloadText = text(document, "payload");
    auto signature = base64Decode(text(document, "signature"));
    if (payloadText.empty() || !signature || signature->empty()) return std::nullopt;

    // The signature covers the payload exactly as its Base64 text stands in the document, so that
    // text is verified before it is decoded; any OpenSSL failure counts as invalid.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool valid =
        ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(payloadText.data()), payloadText.size()) == 1;
    // Freed before the result is checked, so no return path keeps the context; EVP_MD_CTX_free
    // accepts null.
    EVP_MD_CTX_free(ctx);
    if (!valid) return std::nullopt;

    auto payloadJson = base64Decode(payloadText);
    if (!payloadJson) return std::nullopt;
    Receipt receipt;
    receipt.payload = parseOutsideJson(*payloadJson).value_or(Json());
    if (!receipt.payload.is_object()) return std::nullopt;
    receipt.environment = text(receipt.payload, "environment");
    receipt.bundleId = text(receipt.payload, "bundle_id");
    // A payload without an in_app array gives a receipt with no purchases; an item that is not an
    // object still adds an entry with empty fields.
    if (receipt.payload.contains("in_app") && receipt.payload["in_app"].is_array()) {
        for (const Json& item : receipt.payload["in_app"]) {
            receipt.purchases.push_back(
                {text(item, "transaction_id"), text(item, "product_id"), text(item, "application_username")});
        }
    }
    return receipt;
}

}  // namespace sandbox
