// What a verification request must hold, and what the server's answer to it means. Both purchase paths send
// their payments to "/orders/iosPay" and read the answer by these rules.
//
// - A request is complete when it names the transaction ("transactionId" or "transaction_id") and carries the
//   app receipt ("receipt_data"): the server cannot credit a payment without them, so an incomplete one is
//   never sent (the payment is kept until it can be completed).
// - An answer credits the purchase only when its code is 200 and its "result" names this purchase: the order
//   that was sent ("out_trade_no"), and the transaction wherever the result gives one (with no order sent,
//   the result must name the transaction). Anything else that a 200 carries is a failed verification.
// - The server refuses a payment for good only by saying that its receipt is not the store's, is another
//   app's, does not list the transaction, or lists it for another product (kFinalRefusals, code 400). Every
//   other refusal (a missing field, an unknown order or one of another account, a payment tagged for another
//   order, an order paid already or without a price, a session to renew, a server error) leaves the payment
//   to be sent again.
// - Code 413: the request was too large for the server; kept, and every such refusal is told to the game.
#pragma once

#include "platform/foundation/values.h"

#include <string>

namespace corvane::pay {

enum class Verdict {
    Credited,        // the server credited this purchase
    RefusedForGood,  // this payment will never be credited: the store transaction may be finished
    TooLarge,        // the request was refused as too large; the payment is kept
    Failed,          // no credit this time; the payment is kept and sent again later
};

// The messages of the server's final refusals (code 400), as it words them.
inline constexpr const char* kFinalRefusals[] = {
    "The receipt is not signed by the store",
    "The receipt is for another app",
    "The transaction is not in the receipt",
    "The product does not match the order",
};

bool isCompleteVerification(const platform::Value& parameters);

// The verdict on an answer to the request `parameters` for the transaction `transactionId`.
Verdict verdictOf(const platform::Value& answer, const platform::Value& parameters,
                  const std::string& transactionId);

}  // namespace corvane::pay
