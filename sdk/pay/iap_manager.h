// IAPManager: the SDK's second purchase path, kept inside the SDK (a game buys through SDKManager::pay, which
// creates the server order this path needs and has no public way to get). It buys a product for an order
// already created on the server, and makes the credit survive every failure: each
// purchased transaction is written to a pending-receipt file first, the store transaction is finished only
// once that file exists, and the file is sent to the server until the server confirms the credit. Files left
// over are sent again whenever observing starts and before each purchase.
//
// Outcomes are posted on the main thread as the notification "IAPResult" with "Msg" and "Result" (the event's
// result with "Code", the code below as decimal text):
//   0 the product lookup failed ("Msg" is its error text)   1 payments not allowed   2 no product id
//   3 no such product   4 the payment failed   5 the player cancelled   6 credited   7 paid, the credit
//   failed (the payment is kept and sent again)   8 no order number (nothing was bought)
//
// The game hears them through PlatformDelegate::payFinished; a failure's "Result" carries its "error"
// (Corvane/Error.h). Each credit is announced once, also when the app ends between the credit and its
// bookkeeping, and reaches PlatformDelegate::purchaseCredited once: grant items there.
//
// Call everything on the main thread (a call from another thread is refused with a log line; a purchase is
// answered on the main thread with a "Result" holding only the WrongThread error). `startObserving` first (at
// launch), then `purchaseWithOrder`.
#pragma once

#include "Corvane/PayOrder.h"

#include <memory>
#include <string>

namespace corvane {

class IAPManager {
  public:
    static IAPManager& shared();

    // Watches the payment queue (adding itself once, however often called) and sends the pending files.
    void startObserving();
    void stopObserving();

    // Buys the order's product for the server order `orderNumber` ("out_trade_no"). Refused with a short
    // banner while another purchase runs, and with code 8 when `orderNumber` is empty.
    void purchaseWithOrder(const PayOrder& order, const std::string& orderNumber);

    // True when observing has started and no purchase is in progress.
    bool goodsRequestFinished() const;
    // The latest purchased transaction: its identifier, "sandbox" or "itunes", and the app receipt (Base64).
    std::string transaction_id() const;
    std::string environment() const;
    std::string receipt() const;

    IAPManager(const IAPManager&) = delete;
    IAPManager& operator=(const IAPManager&) = delete;

  private:
    IAPManager();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
