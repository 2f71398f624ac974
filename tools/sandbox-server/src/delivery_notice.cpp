/*
 * Turns a credit into a queued notice. The order's stored client fields are parsed for the "cburl"
 * and for the body's role fields, deliveryTarget picks the address, and the body gets a fresh
 * random delivery id. Signing stays separate, so each attempt can sign the same body anew.
 */
#include "delivery_notice.h"

#include "delivery_address.h"

namespace sandbox {

namespace {

// Missing, non-string or non-object input all give "", so a numeric "sid" is sent as an empty
// text.
std::string fieldOf(const Json& fields, const char* name) {
    if (!fields.is_object() || !fields.contains(name) || !fields[name].is_string()) return "";
    return fields[name].get<std::string>();
}

}  // namespace

std::string deliveryNoticeBody(const std::string& deliveryId, const CreditedOrder& credited) {
    const Order& order = credited.order;
    const Json fields = parseOutsideJson(order.fieldsJson).value_or(Json::object());
    Json body = Json::object();
    body["delivery_id"] = deliveryId;
    body["out_trade_no"] = order.outTradeNo;
    body["transaction_id"] = credited.transactionId;
    body["uid"] = std::to_string(order.uid);
    body["sid"] = fieldOf(fields, "sid");
    body["roleid"] = fieldOf(fields, "roleid");
    body["rolename"] = fieldOf(fields, "rolename");
    body["productid"] = order.productId;
    body["amount"] = credited.amount;
    body["money"] = order.money;
    body["attach"] = fieldOf(fields, "attach");
    body["environment"] = credited.environment;
    body["credited_at"] = credited.creditedAt;
    // The output is compact, and invalid UTF-8 in stored text is replaced rather than making dump
    // throw.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string deliverySignature(const std::string& secret, const std::string& timestamp,
                              const std::string& body) {
    return "sha256=" + hmacSha256Hex(secret, timestamp + "." + body);
}

DeliveryPlan planDelivery(const Config& config, const CreditedOrder& credited) {
    DeliveryPlan plan;
    const Json fields = parseOutsideJson(credited.order.fieldsJson).value_or(Json::object());
    const std::string url = deliveryTarget(config.delivery, fieldOf(fields, "cburl"), &plan.note);
    if (url.empty()) return plan;
    QueuedDelivery notice;
    notice.id = randomHex(16);
    notice.url = url;
    notice.body = deliveryNoticeBody(notice.id, credited);
    // The notice is due at once: a credit at Unix second 100 is due at millisecond 100000.
    notice.dueAtMs = credited.creditedAt * 1000;
    plan.notice = std::move(notice);
    return plan;
}

}  // namespace sandbox
