/*
 * Runs the store purchase flow for one process-wide IAPHelper: product lookup, payment, and
 * reactions to transaction updates, all reported to a weakly held delegate. A Bridge receives the
 * store's callbacks and forwards them to the helper. requests_ keeps each products request alive,
 * along with its order uuid, until that request answers. buyProduct pays only for products already
 * cached in productDict, so a lookup must come first. Purchased transactions either go through the
 * receipt check first (CheckAfterPay, set in setup) or are reported directly; they are not
 * finished here but later, by identifier, through finishTransaction.
 */
#include "sdk/pay/iap_helper.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/net/url_session.h"
#include "sdk/core/sdk_settings.h"
#include "sdk/pay/purchase_records.h"

namespace corvane {

using platform::systemLog;
using platform::Value;
namespace storekit = platform::storekit;

// The store calls its delegates and observers through shared objects; the helper itself lives for the
// process.
struct IAPHelper::Bridge : storekit::ProductsRequestDelegate, storekit::PaymentTransactionObserver {
    // Holds a plain reference; the helper from defaultTool is never deleted, so it outlives every
    // store callback.
    explicit Bridge(IAPHelper& owner) : helper(owner) {}
    void productsRequestDidReceiveResponse(storekit::ProductsRequest& request,
                                           const storekit::ProductsResponse& response) override {
        helper.productsAnswered(request, response.products);
    }
    // A failed lookup is reported as "no product", so the purchase ends instead of waiting for ever.
    void requestDidFailWithError(storekit::ProductsRequest& request, const storekit::Error&) override {
        helper.productsAnswered(request, {});
    }
    void paymentQueueUpdatedTransactions(
        const std::vector<storekit::PaymentTransaction>& transactions) override {
        helper.transactionsUpdated(transactions);
    }
    IAPHelper& helper;
};

namespace {

std::string describe(const storekit::PaymentTransaction& t) {
    return "<transaction " + t.transactionIdentifier + " " + t.payment.productIdentifier + " " +
           storekit::transactionStateName(t.transactionState) + ">";
}

}  // namespace

IAPHelper& IAPHelper::defaultTool() {
    // Created and set up on the first call and never destroyed; every later call returns the same
    // instance.
    static IAPHelper* tool = [] {
        auto* created = new IAPHelper;
        created->setup();
        return created;
    }();
    return *tool;
}

// The bridge exists from construction, but the queue observer is added only in setup, which
// defaultTool runs.
IAPHelper::IAPHelper() : bridge_(std::make_shared<Bridge>(*this)) {}

void IAPHelper::setup() {
    // With this true, each purchase is routed through checkReceipt before the delegate hears
    // iapDidPurchase.
    CheckAfterPay = true;
    storekit::PaymentQueue::defaultQueue().addTransactionObserver(bridge_);
}

void IAPHelper::requestProducts(const std::set<std::string>& identifiers, const std::string& orderUuid) {
    systemLog("开始请求可销售商品");
    // uuid is set now and set again when this request answers, because a later request may
    // overwrite it in between.
    uuid = orderUuid;
    auto request = storekit::ProductsRequest::create(identifiers);
    request->setDelegate(bridge_);
    // Keyed by raw pointer because the delegate callback passes a reference; the stored shared_ptr
    // keeps the request alive until productsAnswered erases it.
    requests_[request.get()] = {request, orderUuid};
    request->start();
}

void IAPHelper::productsAnswered(storekit::ProductsRequest& request,
                                 const std::vector<storekit::Product>& products) {
    auto it = requests_.find(&request);
    if (it != requests_.end()) {
        // The payment that follows carries the order of the request that found its product.
        uuid = it->second.second;
        requests_.erase(it);
    }
    // Products from any request, even an unknown one, are cached by identifier and passed on. An
    // empty list, as after a failed lookup, leaves the cache unchanged.
    std::vector<storekit::Product> list;
    for (const auto& product : products) {
        productDict[product.productIdentifier] = product;
        list.push_back(product);
    }
    if (auto receiver = delegate.lock()) receiver->iapDidReceiveProducts(list);
}

void IAPHelper::buyProduct(const std::string& productIdentifier) {
    auto it = productDict.find(productIdentifier);
    if (it == productDict.end()) {
        systemLog("内购-商品未获取，无法购买：" + productIdentifier);
        return;
    }
    storekit::Payment payment;
    payment.productIdentifier = productIdentifier;
    // The order uuid travels as applicationUsername and is whatever uuid holds at this moment.
    payment.applicationUsername = uuid;
    storekit::PaymentQueue::defaultQueue().addPayment(payment);
}

void IAPHelper::restorePurchases() {
    storekit::PaymentQueue::defaultQueue().restoreCompletedTransactions();
}

void IAPHelper::finishTransaction(const std::string& transactionId) {
    pay::finishStoreTransaction(transactionId);
}

void IAPHelper::transactionsUpdated(const std::vector<storekit::PaymentTransaction>& transactions) {
    for (const auto& t : transactions) {
        systemLog("队列状态变化 " + describe(t));
        // Transactions of the other purchase path are left entirely to that path.
        if (!pay::belongsTo(pay::PurchasePath::Coordinator, t)) continue;
        auto receiver = delegate.lock();
        const std::string& product = t.payment.productIdentifier;
        switch (t.transactionState) {
            case storekit::TransactionState::Purchased:
                // Without a delegate nobody would credit it: the store keeps it for a later run.
                if (receiver) purchased(t);
                break;
            case storekit::TransactionState::Restored:
                // Restored transactions reach the delegate first and are finished after; failed
                // ones are finished first. Without a delegate, neither is finished, so the store
                // delivers them again.
                if (!receiver) break;
                receiver->iapDidRestore(product, t);
                storekit::PaymentQueue::defaultQueue().finishTransaction(t);
                break;
            case storekit::TransactionState::Failed:
                if (!receiver) break;
                storekit::PaymentQueue::defaultQueue().finishTransaction(t);
                receiver->iapDidCancel(product, t);
                break;
            case storekit::TransactionState::Purchasing:
                systemLog("正在购买");
                break;
            case storekit::TransactionState::Deferred:
                systemLog("state:" + std::to_string(static_cast<long>(t.transactionState)));
                systemLog("已经购买");
                // Not paid yet: finishing it would lose the payment when it is approved.
                if (receiver) receiver->iapDidDefer(product, t);
                break;
        }
    }
}

void IAPHelper::purchased(const storekit::PaymentTransaction& t) {
    auto receiver = delegate.lock();
    if (CheckAfterPay) {
        // receiver is non-null here, because transactionsUpdated calls this only when a delegate
        // exists.
        receiver->iapWillCheckReceipt(t.payment.productIdentifier);
        checkReceipt(t);
        return;
    }
    // Without the check, the transaction's facts and the app receipt are stored on the helper and
    // reported at once.
    const pay::TransactionFacts facts = pay::readTransaction(t);
    transaction_id = facts.transaction_id;
    environment = facts.environment;
    receipt = pay::readAppReceipt();
    receiver->iapDidPurchase(t.payment.productIdentifier,
                             Value{{"environment", environment}, {"transactionId", transaction_id}}, t);
}

void IAPHelper::checkReceipt(const storekit::PaymentTransaction& t) {
    receipt = pay::readAppReceipt();
    const std::string address = settings::receiptCheckAddress();
    systemLog("checkURL:" + address);
    platform::net::URLRequest request;
    request.url = address;
    request.httpMethod = "POST";
    request.timeoutInterval = platform::seconds(20);
    request.trustedAuthorityFile = settings::trustedAuthorityFile();
    // The receipt text is placed into the JSON body as it is, between quotes.
    request.body = "{\"receipt-data\" : \"" + receipt + "\"}";
    request.setValue("application/json", "Content-Type");
    // The answer hops to the main thread without waiting for it: the transport never blocks on the game.
    platform::net::URLSession::shared().dataTask(
        std::move(request), [t](const platform::net::URLResult& result) {
            platform::dispatchAsyncMain([t, result] {
                IAPHelper& helper = IAPHelper::defaultTool();
                auto receiver = helper.delegate.lock();
                if (!receiver) return;
                const std::string& product = t.payment.productIdentifier;
                // No data reports failure with an empty Value; data that does not parse reports
                // failure with the raw data as text.
                if (!result.data) {
                    receiver->iapReceiptCheckFailed(product, Value());
                    return;
                }
                auto answer = platform::parseJSON(*result.data);
                if (!answer) {
                    receiver->iapReceiptCheckFailed(product, Value(*result.data));
                    return;
                }
                // Only status 0 means the store vouched for the receipt.
                if (platform::integerValue(platform::field(*answer, "status")) != 0) {
                    receiver->iapReceiptCheckFailed(product, *answer);
                    return;
                }
                // The transaction facts are stored only after a vouched receipt, and the delegate
                // receives the whole answer.
                const pay::TransactionFacts facts = pay::readTransaction(t);
                helper.transaction_id = facts.transaction_id;
                helper.environment = facts.environment;
                receiver->iapDidPurchase(product, *answer, t);
            });
        });
}

}  // namespace corvane
