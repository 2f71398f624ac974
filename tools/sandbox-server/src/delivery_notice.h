// The delivery notice: what the game's server is told when an order is credited, and how it can tell the
// notice came from this server. One notice per credit, posted until the game's server answers 2xx:
//
//   POST <the order's allowed "cburl", else the game's "delivery"."url">
//   Content-Type: application/json
//   X-Corvane-Delivery: <delivery id>
//   X-Corvane-Timestamp: <Unix time in seconds at which this attempt was signed>
//   X-Corvane-Signature: sha256=<lower-case hex of HMAC-SHA256(secret, timestamp + "." + body)>
//
// The body is a JSON object (see deliveryNoticeBody). Every attempt is signed afresh, so a notice retried
// hours later still falls inside the game server's window for timestamps; the body, and with it the delivery
// id, stays the same through every attempt and re-send, so the game's server grants once per delivery id.
#pragma once

#include "config.h"
#include "store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sandbox {

inline constexpr const char* kDeliveryHeader = "X-Corvane-Delivery";
inline constexpr const char* kTimestampHeader = "X-Corvane-Timestamp";
inline constexpr const char* kSignatureHeader = "X-Corvane-Signature";

// The credit a notice tells of.
struct CreditedOrder {
    const Order& order;
    std::string transactionId;
    int64_t amount = 0;  // hundredths
    std::string environment;
    int64_t creditedAt = 0;  // Unix seconds, the server's clock
};

// {"delivery_id", "out_trade_no", "transaction_id", "uid", "sid", "roleid", "rolename", "productid",
//  "amount" (hundredths, a number), "money" (the order's price, "4.99"), "attach", "environment",
//  "credited_at" (Unix seconds)}; the order's fields the client did not send are empty texts.
std::string deliveryNoticeBody(const std::string& deliveryId, const CreditedOrder& credited);

// "sha256=" and the lower-case hex HMAC-SHA256 of `timestamp + "." + body` under `secret`.
std::string deliverySignature(const std::string& secret, const std::string& timestamp,
                              const std::string& body);

// The notice to queue with a credit, when the game has a secret and an address for it; `note` is a line
// for the log when the order's "cburl" was passed over.
struct DeliveryPlan {
    std::optional<QueuedDelivery> notice;
    std::string note;
};
DeliveryPlan planDelivery(const Config& config, const CreditedOrder& credited);

}  // namespace sandbox
