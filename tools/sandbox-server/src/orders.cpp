// Orders and their credit: "/orders/create" and "/orders/iosPay".
#include "endpoints.h"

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

int64_t creditAmount(const Config& config, const Order& order) {
    auto price = config.productPrices.find(order.productId);
    if (price != config.productPrices.end()) return price->second;
    return hundredthsOfPrice(order.money).value_or(0);
}

}  // namespace

std::optional<int64_t> hundredthsOfPrice(const std::string& price) {
    int64_t whole = 0;
    int64_t fraction = 0;
    int fractionDigits = -1;  // -1: no decimal point seen
    if (price.empty() || price.size() > 15) return std::nullopt;
    for (char c : price) {
        if (c == '.' && fractionDigits < 0) {
            fractionDigits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (fractionDigits < 0) {
                whole = whole * 10 + (c - '0');
            } else if (fractionDigits < 2) {
                fraction = fraction * 10 + (c - '0');
                ++fractionDigits;
            }  // further decimals are below a hundredth and dropped
        } else {
            return std::nullopt;
        }
    }
    if (fractionDigits == 1) fraction *= 10;
    return whole * 100 + fraction;
}

Answer createOrder(EndpointContext& ctx, const EndpointRequest& req) {
    auto account = sessionAccount(ctx, req);
    if (!account) return refusal(kSessionRefused, kSessionRefusedMsg);
    Order order;
    order.productId = req.field("productid");
    if (order.productId.empty()) return refusal(kBadRequest, "Missing field: productid");
    order.uid = account->uid;
    order.money = req.field("money");
    // A price that is not a plain non-negative decimal ("-1", "NaN", "", "1e308") would book a wrong credit.
    if (!hundredthsOfPrice(order.money)) return refusal(kBadRequest, "Invalid field: money");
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
    result["money"] = order.money;
    result["qzfUrl"] =
        ctx.config->webPayment ? ctx.baseUrl + "/pay/page?out_trade_no=" + order.outTradeNo : "";
    return success(std::move(result));
}

namespace {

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

    const std::string named = req.field("out_trade_no");
    auto order = orderOfPayment(ctx, named, transaction, *purchase);
    // Someone else's order is answered like a missing one.
    if (!order || order->uid != account->uid) return refusal(kNotFound, "Unknown order");
    if (purchase->productId != order->productId)
        return refusal(kBadRequest, "The product does not match the order");

    std::string environment = receipt->environment.empty() ? req.field("environment") : receipt->environment;
    if (environment.empty()) environment = "sandbox";
    const int64_t amount = creditAmount(*ctx.config, *order);
    CreditResult credit = ctx.store.credit(transaction, order->outTradeNo, account->uid, amount, environment,
                                           stored ? "stored" : "live", ctx.now);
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
    Json request = Json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("receipt-data") || !request["receipt-data"].is_string()) {
        return Json{{"status", 21002}};
    }
    auto receipt = receipts ? receipts->verify(request["receipt-data"].get<std::string>()) : std::nullopt;
    if (!receipt) return Json{{"status", 21003}};
    return Json{{"status", 0}, {"environment", receipt->environment}, {"receipt", receipt->payload}};
}

}  // namespace sandbox
