// Orders and their credit: "/orders/create" and "/orders/iosPay".
#include "delivery_notice.h"
#include "endpoints.h"
#include "web_payment.h"

#include <cctype>
#include <limits>

namespace sandbox {

namespace {

constexpr const char* kSessionRefusedMsg = "Your session has expired. Please log in again.";

// The order fields the SDK sends; kept with the order so the web payment page and later checks can show them.
constexpr const char* kOrderFields[] = {"sid",       "roleid",      "rolename",    "vip",
                                        "productid", "productname", "productdesc", "money",
                                        "attach",    "cburl",       "extension",   "pf"};

std::string newUuid() {
    std::string hex = randomHex(16);
    hex[12] = '4';                                                    // version 4
    hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];  // RFC 4122 variant
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// A price in hundredths as the order keeps and answers it: 499 -> "4.99".
std::string priceText(int64_t hundredths) {
    const std::string cents = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (cents.size() == 1 ? "0" : "") + cents;
}

}  // namespace

Answer createOrder(EndpointContext& ctx, const EndpointRequest& req) {
    auto account = sessionAccount(ctx, req);
    if (!account) return refusal(kSessionRefused, kSessionRefusedMsg);
    Order order;
    order.productId = req.field("productid");
    if (order.productId.empty()) return refusal(kBadRequest, "Missing field: productid");
    order.uid = account->uid;
    // The client's "money" is only what the game shows; it must still be a price ("-1", "NaN", "", "."
    // and "1e308" are none), and it is kept with the order's fields. The order books the server's own price.
    if (!hundredthsOfPrice(req.field("money"))) return refusal(kBadRequest, "Invalid field: money");
    const std::optional<int64_t> price = ctx.config->priceOf(order.productId);
    if (!price) return refusal(kBadRequest, "Unknown product");
    order.money = priceText(*price);
    order.outTradeNo = "CV" + std::to_string(ctx.now) + randomHex(6);
    order.uuid = newUuid();
    Json fields = Json::object();
    for (const char* name : kOrderFields) {
        auto it = req.fields.find(name);
        if (it != req.fields.end()) fields[name] = it->second;
    }
    order.fieldsJson = fields.dump(-1, ' ', false, Json::error_handler_t::replace);
    ctx.store.createOrder(order, ctx.now);

    Json result = Json::object();
    result["out_trade_no"] = order.outTradeNo;
    result["uuid"] = order.uuid;
    result["productid"] = order.productId;
    result["money"] = order.money;  // what the order costs, whatever the client said
    const std::string token = req.token.empty() ? req.field("token") : req.token;
    result["qzfUrl"] = ctx.config->webPayment ? webPaymentAddress(ctx.baseUrl, order.outTradeNo, token) : "";
    return success(std::move(result));
}

namespace {

// Said once the credit is booked: why the order's "cburl" was passed over, and that a notice waits.
void announceDelivery(EndpointContext& ctx, const Order& order, const DeliveryPlan& delivery) {
    if (!delivery.note.empty() && ctx.notice)
        ctx.notice("delivery: order " + order.outTradeNo + ": " + delivery.note);
    if (delivery.notice && ctx.deliveryQueued) ctx.deliveryQueued();
}

// The order a receipt pays: the one named by "out_trade_no"; without it, the order the transaction was
// already credited to, else the order whose uuid or number the app put on the payment.
std::optional<Order> orderOfPayment(EndpointContext& ctx, const std::string& outTradeNo,
                                    const std::string& transaction, const ReceiptPurchase& purchase) {
    if (!outTradeNo.empty()) return ctx.store.order(outTradeNo);
    if (auto credited = ctx.store.creditedOrder(transaction)) return ctx.store.order(*credited);
    if (purchase.applicationUsername.empty()) return std::nullopt;
    if (auto order = ctx.store.orderByUuid(purchase.applicationUsername)) return order;
    return ctx.store.order(purchase.applicationUsername);
}

}  // namespace

Answer verifyIosPay(EndpointContext& ctx, const EndpointRequest& req) {
    auto account = sessionAccount(ctx, req);
    if (!account) return refusal(kSessionRefused, kSessionRefusedMsg);
    // The live path sends "transactionId", a retried stored receipt "transaction_id"; both carry
    // "receipt_data".
    std::string transaction = req.field("transactionId");
    const bool stored = transaction.empty();
    if (stored) transaction = req.field("transaction_id");
    if (transaction.empty()) return refusal(kBadRequest, "Missing field: transactionId");
    const std::string receiptData = req.field("receipt_data");
    if (receiptData.empty()) return refusal(kBadRequest, "Missing field: receipt_data");
    std::optional<Receipt> receipt = ctx.receipts ? ctx.receipts->verify(receiptData) : std::nullopt;
    if (!receipt) return refusal(kBadRequest, "The receipt is not signed by the store");
    const ReceiptPurchase* purchase = receipt->find(transaction);
    if (!purchase) return refusal(kBadRequest, "The transaction is not in the receipt");

    if (receipt->bundleId != ctx.config->bundleId)
        return refusal(kBadRequest, "The receipt is for another app");

    const std::string named = req.field("out_trade_no");
    auto order = orderOfPayment(ctx, named, transaction, *purchase);
    // Someone else's order is answered like a missing one.
    if (!order || order->uid != account->uid) return refusal(kNotFound, "Unknown order");
    if (purchase->productId != order->productId)
        return refusal(kBadRequest, "The product does not match the order");
    // The app tags each payment with its order (uuid or number) before the store charges it: a payment
    // tagged for another order, or for none, is not this order's to take, whoever holds its receipt. A repeat
    // of a credit already booked for this order books nothing new and is answered as before.
    const std::string& tag = purchase->applicationUsername;
    if (tag != order->uuid && tag != order->outTradeNo &&
        ctx.store.creditedOrder(transaction) != order->outTradeNo) {
        return refusal(kConflict, "The payment was made for another order");
    }
    const std::optional<int64_t> amount = hundredthsOfPrice(order->money);
    if (!amount) return refusal(kConflict, "The order has no price");

    std::string environment = receipt->environment.empty() ? req.field("environment") : receipt->environment;
    if (environment.empty()) environment = "sandbox";
    const DeliveryPlan delivery =
        planDelivery(*ctx.config, CreditedOrder{*order, transaction, *amount, environment, ctx.now});
    CreditResult credit =
        ctx.store.credit(transaction, order->outTradeNo, account->uid, *amount, environment,
                         stored ? "stored" : "live", ctx.now, delivery.notice ? &*delivery.notice : nullptr);
    if (credit.outcome == CreditOutcome::Credited) announceDelivery(ctx, *order, delivery);
    switch (credit.outcome) {
        case CreditOutcome::TransactionUsedElsewhere:
            return refusal(kConflict, "This transaction was already used for another order.");
        case CreditOutcome::OrderPaidByOther:
            return refusal(kConflict, "This order was already paid with another transaction.");
        case CreditOutcome::Credited:
        case CreditOutcome::Repeated:
            break;
    }
    Json result = Json::object();
    result["out_trade_no"] = order->outTradeNo;
    result["transaction_id"] = transaction;
    result["productid"] = order->productId;
    result[ctx.config->creditField] = credit.amount;
    result["repeated"] = credit.outcome == CreditOutcome::Repeated ? 1 : 0;
    return success(std::move(result),
                   credit.outcome == CreditOutcome::Repeated ? "already credited" : "credited");
}

// The store's receipt check in its own shape, for the SDK's optional check before a purchase is reported:
// status 0 with the receipt's contents when the store signed it, 21002 when the data is not a receipt at all,
// 21003 when the signature does not hold.
Json checkReceiptAnswer(const ReceiptVerifier* receipts, const std::string& body) {
    const Json request = parseOutsideJson(body).value_or(Json());
    if (!request.is_object() || !request.contains("receipt-data") || !request["receipt-data"].is_string()) {
        return Json{{"status", 21002}};
    }
    auto receipt = receipts ? receipts->verify(request["receipt-data"].get<std::string>()) : std::nullopt;
    if (!receipt) return Json{{"status", 21003}};
    return Json{{"status", 0}, {"environment", receipt->environment}, {"receipt", receipt->payload}};
}

}  // namespace sandbox
