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

Answer verifyIosPay(EndpointContext& ctx, const EndpointRequest& req) {
    auto account = sessionAccount(ctx, req);
    if (!account) return refusal(kSessionRefused, kSessionRefusedMsg);
    // The live path sends "transactionId", a retried stored receipt "transaction_id".
    std::string transaction = req.field("transactionId");
    const bool stored = transaction.empty();
    if (stored) transaction = req.field("transaction_id");
    if (transaction.empty()) return refusal(kBadRequest, "Missing field: transactionId");
    const std::string outTradeNo = req.field("out_trade_no");
    if (outTradeNo.empty()) return refusal(kBadRequest, "Missing field: out_trade_no");
    auto order = ctx.store.order(outTradeNo);
    // Someone else's order is answered like a missing one.
    if (!order || order->uid != account->uid) return refusal(kNotFound, "Unknown order");

    std::string environment = req.field("environment");
    if (environment.empty()) environment = "sandbox";
    const int64_t amount = creditAmount(*ctx.config, *order);
    CreditResult credit = ctx.store.credit(transaction, outTradeNo, account->uid, amount, environment,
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
    result["out_trade_no"] = outTradeNo;
    result["transaction_id"] = transaction;
    result["productid"] = order->productId;
    result[ctx.config->creditField] = credit.amount;
    result["repeated"] = credit.outcome == CreditOutcome::Repeated ? 1 : 0;
    return success(std::move(result),
                   credit.outcome == CreditOutcome::Repeated ? "already credited" : "credited");
}

}  // namespace sandbox
