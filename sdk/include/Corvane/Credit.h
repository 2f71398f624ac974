// Credit: one purchase the publisher's server credited, as PlatformDelegate::purchaseCredited hears it.
#pragma once

#include <string>

namespace corvane {

struct Credit {
    std::string orderNumber;    // the publisher's order number ("out_trade_no")
    std::string productId;      // the store product bought
    std::string transactionId;  // the store's transaction identifier: one credit per transaction, ever
    double amount = 0;          // what the server credited, in whole currency units (0 when it named none)
};

}  // namespace corvane
