/*
 * Reads the server's answer to a payment verification. A code 200 credits the purchase only when
 * its "result" names the sent order and our transaction. Code 413 and a 400 carrying one of
 * kFinalRefusals get their own verdicts, and everything else fails. isCompleteVerification checks
 * that a request names a transaction and carries a receipt before it is sent.
 */
#include "sdk/pay/verification_verdict.h"

namespace corvane::pay {

using platform::Value;

namespace {

constexpr long long kCredited = 200;
constexpr long long kBadRequest = 400;
constexpr long long kTooLarge = 413;

// A missing or non-scalar field reads as "", so absent and empty are treated alike by every check
// below.
std::string textOf(const Value& object, const char* key) {
    return platform::scalarText(platform::field(object, key)).value_or("");
}

bool namesThisPurchase(const Value& result, const Value& parameters, const std::string& transactionId) {
    if (!result.is_object()) return false;
    const std::string sentOrder = textOf(parameters, "out_trade_no");
    const std::string order = textOf(result, "out_trade_no");
    const std::string transaction = textOf(result, "transaction_id");
    // A transaction the result gives must equal ours. For example, result "B" for our "A" fails
    // even when the order matches.
    if (!transaction.empty() && transaction != transactionId) return false;
    if (!sentOrder.empty()) return order == sentOrder;
    // The server chose the order from the payment's tag: the transaction is all there is to match.
    return !transaction.empty();
}

bool isFinalRefusal(const std::string& message) {
    for (const char* refusal : kFinalRefusals) {
        if (message == refusal) return true;
    }
    return false;
}

}  // namespace

bool isCompleteVerification(const Value& parameters) {
    if (!parameters.is_object()) return false;
    const bool named =
        !textOf(parameters, "transactionId").empty() || !textOf(parameters, "transaction_id").empty();
    return named && !textOf(parameters, "receipt_data").empty();
}

Verdict verdictOf(const Value& answer, const Value& parameters, const std::string& transactionId) {
    // An answer without a readable integer code counts as 0 and so ends in Failed.
    const long long code = platform::integerValue(platform::field(answer, "code")).value_or(0);
    if (code == kCredited) {
        return namesThisPurchase(platform::field(answer, "result"), parameters, transactionId)
                   ? Verdict::Credited
                   : Verdict::Failed;
    }
    if (code == kTooLarge) return Verdict::TooLarge;
    if (code == kBadRequest && isFinalRefusal(textOf(answer, "msg"))) return Verdict::RefusedForGood;
    return Verdict::Failed;
}

}  // namespace corvane::pay
