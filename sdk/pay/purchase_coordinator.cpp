#include "sdk/pay/purchase_coordinator.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "sdk/core/errors.h"
#include "sdk/core/keychain_store.h"
#include "sdk/net/server_api.h"
#include "sdk/pay/credited_transactions.h"
#include "sdk/pay/purchase_records.h"
#include "sdk/pay/verification_verdict.h"
#include "sdk/pay/web_payment.h"
#include "sdk/ui/progress_toast.h"
#include "sdk/ui/ui_text.h"
#include "sdk/ui/web_pages.h"

namespace corvane {

using platform::systemLog;
using platform::Value;
namespace storekit = platform::storekit;

namespace {

constexpr const char* kCreditMsg = "支付成功,已经到账";

const char* stateMessage(int state) {
    switch (state) {
        case 2:
            return kCreditMsg;
        case 3:
            return "取消支付";
        case 4:
            return "商品重复验证";
        case 5:
            return "凭据验证失败";
        case 6:
            return "内购系统报错";
        case 7:
            return "后台验证失败";
        case 8:
            return "订单生产失败";
        case 9:
            return "内购商品未找到";
        default:
            return "";
    }
}

}  // namespace

PurchaseCoordinator& PurchaseCoordinator::shared() {
    static std::shared_ptr<PurchaseCoordinator> coordinator = [] {
        std::shared_ptr<PurchaseCoordinator> created(new PurchaseCoordinator);
        IAPHelper& helper = IAPHelper::defaultTool();
        helper.delegate = created;
        helper.CheckAfterPay = false;
        created->isFinish = true;
        return created;
    }();
    return *coordinator;
}

void PurchaseCoordinator::startPurchase(const PayOrder& order) {
    resendKeptRecords();
    if (!isFinish) {
        ProgressToast::showMessage(ui::localized("订单进行中"), 2);
        postOrderState(1, true, Value());
        return;
    }
    isFinish = false;
    const std::uint64_t attempt = ++attempt_;
    // The new purchase has no payment tag until its order exists; an older payment's outcome is not its own.
    currentTag_.clear();
    currentOrderModel = buildOrderParams(order);
    const Value fields = propertyDictionary(*currentOrderModel);
    systemLog("内购参数值：");
    systemLog(fields.dump(4));
    ServerAPI::createOrder(fields, [this, attempt](const Value& result, const Error& error) {
        if (!platform::hasEntries(result)) {
            // Why there is no order travels with the outcome, as a refused credit's reason does.
            const Error why =
                error ? error : errors::make(ErrorCode::OrderNotCreated, "the answer holds no order");
            postOutcome(attempt == attempt_, 8, errors::withError(Value(), why));
            return;
        }
        platform::dispatchAsyncMain([this, attempt, result] { continueWithOrder(result, attempt); });
    });
}

void PurchaseCoordinator::continueWithOrder(const Value& result, std::uint64_t attempt) {
    if (auto page = platform::nonEmptyText(platform::field(result, "qzfUrl"))) {
        openWebPayment(*page, attempt);
        return;
    }
    orderNum = platform::scalarText(platform::field(result, "out_trade_no"));
    const std::string tag = platform::scalarText(platform::field(result, "uuid")).value_or("");
    // The order's parameters are kept under the tag its payment will carry, so that a late transaction (after
    // a restart, or after a newer order) is verified with its own order.
    Value entry = {{"params", propertyDictionary(*currentOrderModel)}};
    if (orderNum) entry["out_trade_no"] = *orderNum;
    if (auto uid = platform::scalarText(platform::field(loadUserInfor(), "uid"))) entry["uid"] = *uid;
    pay::rememberOrder(pay::PurchasePath::Coordinator, tag, entry);
    if (attempt == attempt_) currentTag_ = tag;
    IAPHelper::defaultTool().requestProducts({currentOrderModel->productid.value_or("")}, tag);
}

void PurchaseCoordinator::openWebPayment(const std::string& address, std::uint64_t attempt) {
    // The page opens under the rule of every in-app page; an address it refuses opens nothing (logged), and
    // the purchase is over either way: the page, not the SDK, completes a web payment.
    ui::openInAppPage(pay::webPaymentAddress(address), ui::PageStyle::Payment);
    if (attempt == attempt_) isFinish = true;
}

void PurchaseCoordinator::iapDidReceiveProducts(const std::vector<storekit::Product>& products) {
    std::string ids;
    for (const auto& product : products) ids += (ids.empty() ? "" : ", ") + product.productIdentifier;
    systemLog("内购-成功获取商品列表 GotProducts:(" + ids + ")");
    // An answer for an order that is no longer the current one buys nothing.
    if (IAPHelper::defaultTool().uuid != currentTag_) return;
    isFinish = false;
    if (products.empty()) {
        postOrderState(9, true, Value());
        return;
    }
    IAPHelper::defaultTool().buyProduct(products.front().productIdentifier);
}

void PurchaseCoordinator::iapDidPurchase(const std::string& productId, const Value& info,
                                         const storekit::PaymentTransaction& transaction) {
    systemLog("内购-BoughtSuccessed:" + productId);
    systemLog("内购-successedInfo:" + info.dump());
    systemLog("内购-productID:" +
              (currentOrderModel ? currentOrderModel->productid.value_or("") : std::string()));

    Verification verification;
    verification.transactionId = transaction.transactionIdentifier;
    verification.tag = transaction.payment.applicationUsername;
    const auto fileName = pay::recordFileName(verification.transactionId);
    verification.recordPath = fileName ? pay::coordinatorRecordFolder() + "/" + *fileName : std::string();

    // Credited before, and the app ended before the store transaction was finished.
    if (pay::CreditedTransactions::contains(verification.transactionId)) {
        finishCredited(verification);
        return;
    }

    // Delivered again (after a restart, or while its record waits for a retry): the record holds its order. A
    // record that lost its parameters is rebuilt like a first delivery; one that lacks the receipt gets it
    // now.
    std::optional<Value> kept;
    if (!verification.recordPath.empty()) kept = pay::readRecord(verification.recordPath);
    // The game hears how the first verification of a payment went; a kept one that is refused again at a
    // later start tells nobody, unless it is the purchase in progress.
    verification.live = !kept || (!isFinish && isCurrent(verification.tag));
    const Value keptParameters = kept ? platform::field(*kept, "params") : Value();
    Value parameters = keptParameters.is_object() ? keptParameters : parametersFor(info, verification.tag);
    if (!platform::nonEmptyText(platform::field(parameters, "receipt_data"))) {
        const std::string receipt = pay::readAppReceipt();
        if (!receipt.empty()) parameters["receipt_data"] = receipt;
    }
    verification.parameters = parameters;
    if (parameters != keptParameters) saveRecord(verification);
    verify(std::move(verification));
}

Value PurchaseCoordinator::parametersFor(const Value& info, const std::string& tag) const {
    Value parameters = info.is_object() ? info : Value::object();
    std::optional<Value> order = pay::orderForTag(pay::PurchasePath::Coordinator, tag);
    if (!order && tag.empty()) {
        // A payment that names no order can only be the current one's.
        order =
            Value{{"params", currentOrderModel ? propertyDictionary(*currentOrderModel) : Value::object()}};
        if (orderNum) (*order)["out_trade_no"] = *orderNum;
    }
    if (order) {
        const Value orderFields = platform::dictionaryField(*order, "params");
        for (const auto& [key, value] : orderFields.items()) parameters[key] = value;
        if (auto number = platform::scalarText(platform::field(*order, "out_trade_no"))) {
            parameters["out_trade_no"] = *number;
        }
        // The buyer, so that a retry under another logged-in account is refused as a session, not as an
        // order.
        if (auto uid = platform::scalarText(platform::field(*order, "uid"))) parameters["uid"] = *uid;
    }
    return parameters;
}

void PurchaseCoordinator::saveRecord(Verification& verification) {
    if (verification.recordPath.empty()) {
        systemLog("Purchase record not written: the transaction has no usable identifier");
        return;
    }
    if (!pay::writeRecord(verification.recordPath, Value{{"transaction_id", verification.transactionId},
                                                         {"order_tag", verification.tag},
                                                         {"params", verification.parameters}})) {
        // The transaction stays unfinished, so the store delivers it again at the next launch.
        systemLog("Purchase record could not be written: " + verification.transactionId);
        verification.recordPath.clear();
        return;
    }
    systemLog("Purchase record saved: " + verification.transactionId);
}

void PurchaseCoordinator::verify(Verification verification) {
    const std::string id = verification.transactionId;
    if (inFlight_.count(id)) return;
    if (!pay::isCompleteVerification(verification.parameters)) {
        // The server could not credit it; sent like this it would be refused. The record and the unfinished
        // transaction wait for the next start, when the store delivers the payment again.
        systemLog("Purchase verification not sent, the request is incomplete: " + id);
        if (!isFinish && isCurrent(verification.tag)) postOrderState(7, true, Value());
        return;
    }
    inFlight_.insert(id);
    auto shared = std::make_shared<Verification>(std::move(verification));
    ServerAPI::verifyReceipt(
        shared->parameters,
        [this, shared](const Value& answer) {
            inFlight_.erase(shared->transactionId);
            verificationAnswered(*shared, answer);
        },
        [this, shared] {
            inFlight_.erase(shared->transactionId);
            verificationLost(*shared);
        });
    systemLog("Purchase verification sent: " + id);
}

void PurchaseCoordinator::verificationAnswered(const Verification& verification, const Value& answer) {
    const long long code = platform::integerValue(platform::field(answer, "code")).value_or(0);
    systemLog("Purchase verification answered: " + verification.transactionId + " " + std::to_string(code));
    const bool ownsGuard = !isFinish && isCurrent(verification.tag);
    switch (pay::verdictOf(answer, verification.parameters, verification.transactionId)) {
        case pay::Verdict::Credited:
            credit(verification, answer, ownsGuard);
            return;
        case pay::Verdict::RefusedForGood: {
            dropRecord(verification);
            // Unlike every other unconfirmed credit, this one is not sent again: the game must tell them
            // apart.
            Error refused = errors::make(ErrorCode::CreditRefused,
                                         platform::scalarText(platform::field(answer, "msg")).value_or(""));
            refused.serverCode = code;
            postOutcome(ownsGuard, 7, errors::withError(answer, refused));
            IAPHelper::defaultTool().finishTransaction(verification.transactionId);
            return;
        }
        case pay::Verdict::TooLarge:
            // Sending it again cannot help until the receipt shrinks: never retried without the game knowing.
            postOutcome(ownsGuard, 7, answer);
            return;
        case pay::Verdict::Failed:
            // Kept for a later retry; a retry that is refused again tells nobody.
            if (verification.live || ownsGuard) postOutcome(ownsGuard, 7, answer);
            return;
    }
}

void PurchaseCoordinator::credit(const Verification& verification, const Value& answer, bool ownsGuard) {
    // Forgotten and released before anything is posted: a game that buys again from inside payFinished starts
    // its new purchase and finds nothing of this one to send again.
    dropRecord(verification);
    if (ownsGuard) isFinish = true;
    Value result = answer;
    result["Code"] = "6";
    const Credit credited = pay::creditOf(verification.transactionId, answer, verification.parameters);
    pay::announceCreditOnce(credited, [&] {
        platform::NotificationCenter::defaultCenter().post(kIAPResultNotification,
                                                           Value{{"Msg", kCreditMsg}, {"Result", result}});
        postOutcome(false, 2, result);
    });
    IAPHelper::defaultTool().finishTransaction(verification.transactionId);
}

void PurchaseCoordinator::finishCredited(const Verification& verification) {
    systemLog("Purchase credited before, finished: " + verification.transactionId);
    dropRecord(verification);
    if (!isFinish && isCurrent(verification.tag)) isFinish = true;
    IAPHelper::defaultTool().finishTransaction(verification.transactionId);
}

void PurchaseCoordinator::verificationLost(const Verification& verification) {
    systemLog("Purchase verification got no answer: " + verification.transactionId);
    // The player may buy again; the record and the unfinished transaction carry this payment to a retry.
    if (!isFinish && isCurrent(verification.tag)) isFinish = true;
}

void PurchaseCoordinator::dropRecord(const Verification& verification) {
    if (!verification.recordPath.empty()) platform::AppSandbox::removeItem(verification.recordPath);
    pay::forgetOrder(pay::PurchasePath::Coordinator, verification.tag);
}

void PurchaseCoordinator::resendKeptRecords() {
    if (!platform::hasEntries(loadUserInfor())) return;
    const std::string folder = pay::coordinatorRecordFolder();
    auto names = pay::listRecords(folder);
    if (!names) return;
    for (const auto& name : *names) {
        std::string path = folder;
        path.append("/").append(name);
        auto record = pay::readRecord(path);
        if (!record) {
            systemLog("Purchase record unreadable: " + name);
            continue;
        }
        Verification verification;
        verification.transactionId = platform::textForm(platform::field(*record, "transaction_id"));
        verification.tag = platform::scalarText(platform::field(*record, "order_tag")).value_or("");
        verification.parameters = platform::field(*record, "params");
        verification.recordPath = path;
        if (verification.transactionId.empty()) continue;
        if (pay::CreditedTransactions::contains(verification.transactionId)) {
            finishCredited(verification);
            continue;
        }
        // An incomplete record is completed when the store delivers its payment again.
        verify(std::move(verification));
    }
}

void PurchaseCoordinator::iapDidCancel(const std::string& productId,
                                       const storekit::PaymentTransaction& transaction) {
    systemLog("内购-canceld:" + productId);
    const std::string& tag = transaction.payment.applicationUsername;
    pay::forgetOrder(pay::PurchasePath::Coordinator, tag);
    postOutcome(!isFinish && isCurrent(tag), 3, Value());
}

void PurchaseCoordinator::iapWillCheckReceipt(const std::string& productId) {
    systemLog("内购-BeginChecking:" + productId);
}

void PurchaseCoordinator::iapFoundRedundant(const std::string& productId) {
    systemLog("内购-CheckRedundant:" + productId);
    postOrderState(4, true, Value());
}

void PurchaseCoordinator::iapReceiptCheckFailed(const std::string& productId, const Value& info) {
    systemLog("CheckFailed:" + productId);
    postOrderState(5, true, Value());
}

void PurchaseCoordinator::iapDidRestore(const std::string& productId,
                                        const storekit::PaymentTransaction& transaction) {
    systemLog("Restored:" + productId);
    postOutcome(!isFinish && isCurrent(transaction.payment.applicationUsername), 2, Value());
}

void PurchaseCoordinator::iapSystemError() {
    systemLog("SysWrong");
    postOrderState(6, true, Value());
}

void PurchaseCoordinator::iapDidDefer(const std::string& productId,
                                      const storekit::PaymentTransaction& transaction) {
    // Someone must approve the payment first; the player may go on. The approval arrives as a purchase.
    if (!isFinish && isCurrent(transaction.payment.applicationUsername)) isFinish = true;
}

void PurchaseCoordinator::postOrderState(int state, bool finish, const Value& resDict) {
    isFinish = finish;
    const std::string message = stateMessage(state);
    systemLog("订单状态进入：" + message);
    if (state == 1) return;
    postStateNotification(state, resDict);
}

void PurchaseCoordinator::postOutcome(bool ownsGuard, int state, const Value& resDict) {
    if (ownsGuard) {
        postOrderState(state, true, resDict);
        return;
    }
    systemLog("订单状态进入：" + std::string(stateMessage(state)));
    postStateNotification(state, resDict);
}

void PurchaseCoordinator::postStateNotification(int state, const Value& resDict) {
    Value object = {{"Msg", stateMessage(state)}, {"state", state}};
    if (!resDict.is_null()) object["Result"] = resDict;
    platform::NotificationCenter::defaultCenter().post(kIAPResultNotification, object);
}

}  // namespace corvane
