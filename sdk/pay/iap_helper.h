// IAPHelper: the SDK's thin layer over the store for the purchase coordinator. It looks up products, adds
// payments tagged with the server's order uuid, watches the payment queue and reports each outcome of the
// coordinator's payments to one delegate.
//
// A purchased transaction stays unfinished until the delegate says the server has answered for good
// (`finishTransaction`): until then the store keeps it and delivers it again after a restart. Deferred and
// purchasing transactions are never finished; a transaction no delegate heard about is never finished either.
// Everything runs on the main thread; the optional receipt check (`CheckAfterPay`) is asynchronous.
#pragma once

#include "platform/foundation/values.h"
#include "platform/storekit/store_kit.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class IAPHelperDelegate {
  public:
    virtual ~IAPHelperDelegate() = default;
    virtual void iapSystemError() = 0;
    virtual void iapDidReceiveProducts(const std::vector<platform::storekit::Product>& products) = 0;
    // info: {"environment", "transactionId"}, or the receipt check's answer when CheckAfterPay is on.
    virtual void iapDidPurchase(const std::string& productId, const platform::Value& info,
                                const platform::storekit::PaymentTransaction& transaction) = 0;
    virtual void iapDidCancel(const std::string& productId,
                              const platform::storekit::PaymentTransaction& transaction) = 0;
    virtual void iapWillCheckReceipt(const std::string& productId) = 0;
    virtual void iapFoundRedundant(const std::string& productId) = 0;
    virtual void iapReceiptCheckFailed(const std::string& productId, const platform::Value& info) = 0;
    virtual void iapDidRestore(const std::string& productId,
                               const platform::storekit::PaymentTransaction& transaction) = 0;
    // The payment waits for someone's approval; nothing was charged, the transaction stays open.
    virtual void iapDidDefer(const std::string& productId,
                             const platform::storekit::PaymentTransaction& transaction) {}
};

class IAPHelper {
  public:
    static IAPHelper& defaultTool();

    std::weak_ptr<IAPHelperDelegate> delegate;
    bool CheckAfterPay = true;
    std::map<std::string, platform::storekit::Product> productDict;
    std::string uuid;  // the order uuid the next payment carries: that of the latest product answer
    std::string receipt;
    std::string transaction_id;
    std::string environment;

    void requestProducts(const std::set<std::string>& identifiers, const std::string& orderUuid);
    // Only identifiers that a product answer delivered can be bought.
    void buyProduct(const std::string& productIdentifier);
    void restorePurchases();
    // The server has answered for good: the store may forget the transaction.
    void finishTransaction(const std::string& transactionId);

    IAPHelper(const IAPHelper&) = delete;
    IAPHelper& operator=(const IAPHelper&) = delete;

  private:
    IAPHelper();
    void setup();
    struct Bridge;
    friend struct Bridge;
    void productsAnswered(platform::storekit::ProductsRequest& request,
                          const std::vector<platform::storekit::Product>& products);
    void transactionsUpdated(const std::vector<platform::storekit::PaymentTransaction>& transactions);
    void purchased(const platform::storekit::PaymentTransaction& transaction);
    void checkReceipt(const platform::storekit::PaymentTransaction& transaction);

    std::shared_ptr<Bridge> bridge_;
    std::map<const platform::storekit::ProductsRequest*,
             std::pair<std::shared_ptr<platform::storekit::ProductsRequest>, std::string>>
        requests_;
};

}  // namespace corvane
