#include "sdk/pay/iap_manager.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/storekit/store_kit.h"
#include "sdk/core/errors.h"
#include "sdk/net/server_api.h"
#include "sdk/pay/credited_transactions.h"
#include "sdk/pay/order_models.h"
#include "sdk/pay/purchase_coordinator.h"
#include "sdk/pay/purchase_records.h"
#include "sdk/pay/verification_verdict.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <set>

namespace corvane {

using platform::systemLog;
using platform::Value;
namespace storekit = platform::storekit;

namespace {

constexpr const char* kGoodsModelKey = "goodsModel";
constexpr const char* kOrderNumberKey = "OrderNumber";
constexpr int kAttemptsPerPass = 2;

std::string resultMessage(int code, const Value& result) {
    switch (code) {
        case 0:
            return platform::textForm(platform::field(result, "error"));
        case 1:
            return "用户禁止应用内付费购买";
        case 2:
            return "商品为空";
        case 3:
            return "无法获取产品信息，请重试";
        case 4:
            return "购买失败，请重试";
        case 5:
            return "用户取消交易";
        case 6:
            return "支付成功,已经到账";
        case 7:
            return "支付成功，到账失败";
        case 8:
            return "订单号为空";
        default:
            return "";
    }
}

}  // namespace

struct IAPManager::Impl : storekit::ProductsRequestDelegate,
                          storekit::PaymentTransactionObserver,
                          std::enable_shared_from_this<IAPManager::Impl> {
    bool started = false;  // startObserving ran once
    bool busy = false;     // a purchase is in progress
    bool observing = false;
    std::string receipt;
    std::string transaction_id;
    std::string environment;
    std::string currentOrder;        // the order number the purchase in progress tagged its payment with
    std::string currentTransaction;  // its transaction, once purchased
    std::shared_ptr<storekit::ProductsRequest> request;
    std::set<std::string> inFlight;  // pending files whose verification pass is under way

    void purchase(const PayOrder& order, const std::string& orderNumber);
    void productsRequestDidReceiveResponse(storekit::ProductsRequest& request,
                                           const storekit::ProductsResponse& response) override;
    void requestDidFailWithError(storekit::ProductsRequest& request, const storekit::Error& error) override;
    void paymentQueueUpdatedTransactions(
        const std::vector<storekit::PaymentTransaction>& transactions) override;
    void purchased(const storekit::PaymentTransaction& transaction);
    bool isCurrent(const storekit::PaymentTransaction& t) const {
        return busy && !currentOrder.empty() && t.payment.applicationUsername == currentOrder;
    }
    void release() { busy = false; }

    void retryPendingReceipts();
    void verifyPendingReceipt(const std::string& path, int attempts);
    void postResult(int code, const Value& result);
};

IAPManager& IAPManager::shared() {
    static IAPManager* manager = new IAPManager;
    return *manager;
}

IAPManager::IAPManager() : impl_(std::make_shared<Impl>()) {}

bool IAPManager::goodsRequestFinished() const {
    return impl_->started && !impl_->busy;
}
std::string IAPManager::transaction_id() const {
    return impl_->transaction_id;
}
std::string IAPManager::environment() const {
    return impl_->environment;
}
std::string IAPManager::receipt() const {
    return impl_->receipt;
}

namespace {

// A call off the main thread is refused with a log line; a purchase is answered on the main thread with the
// error alone (no "Code": nothing of the purchase happened).
bool refusedOffMainThread(const char* call, bool answers) {
    if (platform::RunLoop::isMainThread()) return false;
    const Error error = errors::make(ErrorCode::WrongThread);
    errors::logRefusal(call, error);
    if (answers) {
        platform::dispatchAsyncMain([error] {
            platform::NotificationCenter::defaultCenter().post(
                kIAPResultNotification, Value{{"Msg", ""}, {"Result", errors::withError(Value(), error)}});
        });
    }
    return true;
}

}  // namespace

void IAPManager::startObserving() {
    if (refusedOffMainThread("IAPManager::startObserving", false)) return;
    Impl& s = *impl_;
    if (!s.observing) {
        s.observing = true;
        storekit::PaymentQueue::defaultQueue().addTransactionObserver(impl_);
    }
    s.started = true;
    s.retryPendingReceipts();
}

void IAPManager::stopObserving() {
    if (refusedOffMainThread("IAPManager::stopObserving", false)) return;
    impl_->observing = false;
    storekit::PaymentQueue::defaultQueue().removeTransactionObserver(impl_);
}

void IAPManager::purchaseWithOrder(const PayOrder& order, const std::string& orderNumber) {
    if (refusedOffMainThread("IAPManager::purchaseWithOrder", true)) return;
    impl_->purchase(order, orderNumber);
}

void IAPManager::Impl::purchase(const PayOrder& order, const std::string& orderNumber) {
    if (!started || busy) {
        SDKUtils::showLoadingBannerFor(ui::localized("订单进行中"), 1);
        systemLog("上次请求还未完成，请稍等");
        return;
    }
    // The order number is the payment's tag and the order the server credits: without it the payment could
    // not be tied to the game's order, so nothing is bought.
    if (orderNumber.empty()) {
        systemLog("Purchase refused: no order number");
        postResult(8, Value::object());
        return;
    }
    retryPendingReceipts();
    const Value goodsModel = payOrderDictionary(order);
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(kGoodsModelKey, goodsModel);
    defaults.setObject(kOrderNumberKey, orderNumber);
    defaults.synchronize();
    // Kept under the tag the payment carries, so that a late transaction is verified with its own order.
    pay::rememberOrder(pay::PurchasePath::Manager, orderNumber, goodsModel);

    if (!storekit::PaymentQueue::canMakePayments()) {
        postResult(1, Value::object());
        return;
    }
    const auto productId = platform::nonEmptyText(platform::field(goodsModel, "productid"));
    if (!productId) {
        postResult(2, Value::object());
        return;
    }
    SDKUtils::showLoadingBanner(ui::localized("订单"));
    busy = true;
    currentOrder = orderNumber;
    currentTransaction.clear();
    request = storekit::ProductsRequest::create({*productId});
    request->setDelegate(weak_from_this());
    request->start();
}

void IAPManager::Impl::productsRequestDidReceiveResponse(storekit::ProductsRequest& answered,
                                                         const storekit::ProductsResponse& response) {
    if (&answered != request.get()) return;
    request.reset();
    if (!response.products.empty()) {
        storekit::Payment payment;
        payment.productIdentifier = response.products.front().productIdentifier;
        payment.applicationUsername = currentOrder;
        storekit::PaymentQueue::defaultQueue().addPayment(payment);
        return;
    }
    SDKUtils::hideLoadingBanner();
    systemLog("无法获取商品信息，请重试");
    postResult(3, Value::object());
    release();
}

void IAPManager::Impl::requestDidFailWithError(storekit::ProductsRequest& failed,
                                               const storekit::Error& error) {
    if (&failed != request.get()) return;
    request.reset();
    SDKUtils::hideLoadingBanner();
    postResult(0, Value{{"error", error.localizedDescription}});
    release();
}

void IAPManager::Impl::paymentQueueUpdatedTransactions(
    const std::vector<storekit::PaymentTransaction>& transactions) {
    SDKUtils::hideLoadingBanner();
    auto& queue = storekit::PaymentQueue::defaultQueue();
    for (const auto& t : transactions) {
        if (!pay::belongsTo(pay::PurchasePath::Manager, t)) continue;
        switch (t.transactionState) {
            case storekit::TransactionState::Purchasing:
                break;
            case storekit::TransactionState::Purchased:
                purchased(t);
                break;
            case storekit::TransactionState::Failed: {
                const bool cancelled = t.error && t.error->code == storekit::kErrorPaymentCancelled;
                postResult(cancelled ? 5 : 4, Value::object());
                queue.finishTransaction(t);
                pay::forgetOrder(pay::PurchasePath::Manager, t.payment.applicationUsername);
                if (isCurrent(t)) release();
                break;
            }
            case storekit::TransactionState::Restored:
                queue.finishTransaction(t);
                if (isCurrent(t)) release();
                break;
            case storekit::TransactionState::Deferred:
                // Not paid yet and not finished; the approval arrives as a purchase. The player may go on.
                if (isCurrent(t)) release();
                break;
        }
    }
}

void IAPManager::Impl::purchased(const storekit::PaymentTransaction& t) {
    const std::string& tag = t.payment.applicationUsername;
    auto name = pay::recordFileName(t.transactionIdentifier);
    const std::string path = name ? pay::managerRecordFolder() + "/" + *name : std::string();
    if (pay::CreditedTransactions::contains(t.transactionIdentifier)) {
        // Credited before; the app ended before the store heard of it.
        systemLog("Pending receipt credited before, finished: " + t.transactionIdentifier);
        if (!path.empty() && !inFlight.count(path)) platform::AppSandbox::removeItem(path);
        storekit::PaymentQueue::defaultQueue().finishTransaction(t);
        pay::forgetOrder(pay::PurchasePath::Manager, tag);
        if (isCurrent(t)) release();
        return;
    }

    const pay::TransactionFacts facts = pay::readTransaction(t);
    transaction_id = facts.transaction_id;
    environment = facts.environment;
    receipt = pay::readAppReceipt();
    if (isCurrent(t)) currentTransaction = t.transactionIdentifier;

    // The order this payment was made for; the last order only when the payment names none.
    Value goodsModel = Value::object();
    std::optional<std::string> orderNumber;
    if (auto order = pay::orderForTag(pay::PurchasePath::Manager, tag)) {
        goodsModel = *order;
        orderNumber = tag;
    } else if (tag.empty()) {
        auto& defaults = platform::UserDefaults::standard();
        goodsModel = defaults.objectForKey(kGoodsModelKey);
        orderNumber = defaults.stringForKey(kOrderNumberKey);
    }
    Value record = Value::object();
    if (!receipt.empty()) record["receipt_data"] = receipt;
    if (orderNumber) record["out_trade_no"] = *orderNumber;
    record["environment"] = environment;
    if (!transaction_id.empty()) record["transaction_id"] = transaction_id;
    if (goodsModel.is_object()) {
        for (const auto& [key, value] : goodsModel.items()) record[key] = value;
    }

    if (path.empty() || !pay::writeRecord(path, record)) {
        // Unfinished, the store delivers it again at the next launch.
        systemLog("Pending receipt could not be written: " + t.transactionIdentifier);
        if (isCurrent(t)) release();
        return;
    }
    systemLog("Pending receipt saved: " + t.transactionIdentifier);
    if (!pay::isCompleteVerification(record)) {
        // Without the receipt the server cannot credit it. The store keeps the transaction and delivers it
        // again at the next start, when the receipt is read again; the file keeps the order meanwhile.
        systemLog("Pending receipt not sent, the request is incomplete: " + t.transactionIdentifier);
        if (isCurrent(t)) {
            release();
            postResult(7, Value::object());
        }
        return;
    }
    // From here the file is the record of the payment.
    storekit::PaymentQueue::defaultQueue().finishTransaction(t);
    pay::forgetOrder(pay::PurchasePath::Manager, tag);
    if (!inFlight.count(path)) {
        inFlight.insert(path);
        verifyPendingReceipt(path, kAttemptsPerPass);
    }
}

void IAPManager::Impl::retryPendingReceipts() {
    std::string domain;
    const std::string folder = pay::managerRecordFolder();
    auto names = pay::listRecords(folder, &domain);
    if (!names) {
        systemLog("AppStoreInfoLocalFilePath error:" + domain);
        return;
    }
    for (const auto& name : *names) {
        std::string path = folder;
        path.append("/").append(name);
        if (!inFlight.insert(path).second) continue;  // at most one verification per file
        verifyPendingReceipt(path, kAttemptsPerPass);
    }
}

void IAPManager::Impl::verifyPendingReceipt(const std::string& path, int attempts) {
    auto record = pay::readRecord(path);
    if (!record) {
        inFlight.erase(path);
        return;
    }
    const std::string transaction = platform::textForm(platform::field(*record, "transaction_id"));
    std::weak_ptr<Impl> weak = weak_from_this();
    auto ownsGuard = [weak, transaction] {
        auto self = weak.lock();
        return self && self->busy && !self->currentTransaction.empty() &&
               self->currentTransaction == transaction;
    };
    if (pay::CreditedTransactions::contains(transaction)) {
        // Credited before; the app ended before the file was deleted.
        platform::AppSandbox::removeItem(path);
        inFlight.erase(path);
        return;
    }
    if (!pay::isCompleteVerification(*record)) {
        // Completed when the store delivers its transaction again (it stays unfinished until then).
        systemLog("Pending receipt not sent, the request is incomplete: " + transaction);
        inFlight.erase(path);
        if (ownsGuard()) release();
        return;
    }
    ServerAPI::verifyReceipt(
        *record,
        [weak, path, attempts, transaction, ownsGuard, sent = *record](const Value& answer) {
            auto self = weak.lock();
            if (!self) return;
            const long long code = platform::integerValue(platform::field(answer, "code")).value_or(0);
            systemLog("Pending receipt verification answered: " + transaction + " " + std::to_string(code));
            const pay::Verdict verdict = pay::verdictOf(answer, sent, transaction);
            if (verdict == pay::Verdict::Credited) {
                // Exactly the file that was verified, never another payment's; gone before the game hears, so
                // a purchase started from inside the notification finds nothing to send again.
                platform::AppSandbox::removeItem(path);
                self->inFlight.erase(path);
                if (ownsGuard()) self->release();
                pay::announceCreditOnce(pay::creditOf(transaction, answer, sent),
                                        [&] { self->postResult(6, answer); });
                return;
            }
            if (verdict == pay::Verdict::TooLarge) {
                // The same bytes would be refused again two seconds later: the game hears it, the next start
                // tries again.
                self->inFlight.erase(path);
                if (ownsGuard()) self->release();
                self->postResult(7, answer);
                return;
            }
            // Anything else keeps the file: pending files live until the server confirms them.
            if (attempts >= 2) {
                platform::dispatchAfter(platform::seconds(2), platform::Queue::mainQueue(),
                                        [weak, path, attempts] {
                                            if (auto later = weak.lock())
                                                later->verifyPendingReceipt(path, attempts - 1);
                                        });
                self->postResult(7, answer);
                return;
            }
            self->inFlight.erase(path);
            if (ownsGuard()) self->release();
        },
        [weak, path, transaction, ownsGuard] {
            auto self = weak.lock();
            if (!self) return;
            systemLog("Pending receipt verification got no answer: " + transaction);
            self->inFlight.erase(path);
            if (ownsGuard()) self->release();
        });
    systemLog("Pending receipt verification sent: " + transaction);
}

void IAPManager::Impl::postResult(int code, const Value& result) {
    Value object = result.is_object() ? result : Value::object();
    const std::string message = resultMessage(code, object);
    object["Code"] = std::to_string(code);
    platform::NotificationCenter::defaultCenter().post(kIAPResultNotification,
                                                       Value{{"Msg", message}, {"Result", object}});
}

}  // namespace corvane
