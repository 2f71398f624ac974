// The store's app receipts as the server checks them before it credits: a JSON document
//   {"algorithm": "RSA-SHA256", "payload": Base64 of the payload JSON, "signature": Base64 RSA signature}
// whose payload lists every purchase ("in_app": transaction_id, product_id, purchase_date_ms, quantity,
// application_username). The signature is checked against the store's public key (a setting: ServerOptions::
// storeKeyPath, default the project's development key), so a receipt the store did not sign credits nothing.
#pragma once

#include "config.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct ReceiptPurchase {
    std::string transactionId;
    std::string productId;
    std::string applicationUsername;  // the tag the app put on the payment (an order uuid or number)
};

struct Receipt {
    std::string environment;  // "Sandbox" or "Production"
    std::string bundleId;
    std::vector<ReceiptPurchase> purchases;
    Json payload;
    const ReceiptPurchase* find(const std::string& transactionId) const;
};

class ReceiptVerifier {
  public:
    static std::shared_ptr<ReceiptVerifier> load(const std::string& publicKeyPath, std::string* error);
    ~ReceiptVerifier();
    // The receipt inside "receipt_data" (Base64 of the document) when its signature holds; nothing otherwise.
    std::optional<Receipt> verify(const std::string& receiptData) const;

  private:
    ReceiptVerifier() = default;
    struct Key;
    std::unique_ptr<Key> key_;
};

std::string defaultStoreKeyPath();

}  // namespace sandbox
