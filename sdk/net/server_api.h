// ServerAPI: the two order calls, over HTTPClient.
//
// Used by the purchase coordinator and the StoreKit receipt store. Both send "pf" "3" and the logged-in
// user's "uid" and "token", then the caller's fields, which override them.
#pragma once

#include "Corvane/Error.h"
#include "platform/foundation/values.h"

#include <functional>

namespace corvane {

class ServerAPI {
  public:
    using Completion = std::function<void(const platform::Value& data)>;
    // The order's "result", and why there is none: None when the server made the order.
    using OrderCompletion = std::function<void(const platform::Value& data, const Error& error)>;

    // "/orders/create" on payUrl. The completion receives the answer's "result" on code 200; on any other
    // code the answer's "msg" is shown as a failure toast and the completion receives an empty dictionary; a
    // transport failure gives an empty dictionary and no toast. Without an order the error is OrderNotCreated
    // with the server's message and code (detail, serverCode), or the transport's failure as its detail.
    static void createOrder(const platform::Value& orderFields, OrderCompletion completion);
    // The same for a caller that needs only the order.
    static void createOrder(const platform::Value& orderFields, Completion completion);

    // "/orders/iosPay" on payUrl (PATCH). Any parsed answer is passed whole, whatever its "code", without a
    // toast; a transport failure or a body that does not parse calls nothing.
    static void verifyReceipt(const platform::Value& receiptFields, Completion completion);
    // The same call for the purchase paths, which must also hear when no verdict arrived (a transport failure
    // or a body that does not parse): they keep the receipt for a retry and release their purchase guard.
    static void verifyReceipt(const platform::Value& receiptFields, Completion completion,
                              std::function<void()> noAnswer);
};

}  // namespace corvane
