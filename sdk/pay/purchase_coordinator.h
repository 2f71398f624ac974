// PurchaseCoordinator: one in-app purchase from the game's request to the credit on the publisher's server.
// It creates the server order, opens the web payment page or buys through IAPHelper, has the server verify
// the transaction, and posts every outcome as the notification "IAPResult" (see kIAPResultNotification).
//
// A paid purchase is credited exactly once whatever fails: each transaction's verification parameters are
// kept in a record file (written before anything is sent) until the server has credited or refused it for
// good (verification_verdict.h), and only then is the store transaction finished. Kept records are sent again
// at SDK start and before each new order; a later credit is announced like a live one, and no credit is
// announced twice (credited_transactions.h). Main thread only.
#pragma once

#include "Corvane/PayOrder.h"
#include "platform/foundation/values.h"
#include "sdk/pay/iap_helper.h"
#include "sdk/pay/order_models.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvane {

inline constexpr const char* kIAPResultNotification = "IAPResult";

class PurchaseCoordinator : public IAPHelperDelegate {
  public:
    static PurchaseCoordinator& shared();

    // Starts a purchase and returns at once; outcomes arrive as "IAPResult" notifications (the web payment
    // posts nothing).
    void startPurchase(const PayOrder& order);

    // Sets isFinish and posts the state notification (state 1 posts nothing).
    void postOrderState(int state, bool finish, const platform::Value& resDict);

    // Sends every kept record whose verification is not under way. Needs a logged-in user.
    void resendKeptRecords();

    std::optional<OrderParams> currentOrderModel;
    std::optional<std::string> orderNum;
    bool isFinish = true;

    // IAPHelperDelegate
    void iapSystemError() override;
    void iapDidReceiveProducts(const std::vector<platform::storekit::Product>& products) override;
    void iapDidPurchase(const std::string& productId, const platform::Value& info,
                        const platform::storekit::PaymentTransaction& transaction) override;
    void iapDidCancel(const std::string& productId,
                      const platform::storekit::PaymentTransaction& transaction) override;
    void iapWillCheckReceipt(const std::string& productId) override;
    void iapFoundRedundant(const std::string& productId) override;
    void iapReceiptCheckFailed(const std::string& productId, const platform::Value& info) override;
    void iapDidRestore(const std::string& productId,
                       const platform::storekit::PaymentTransaction& transaction) override;
    void iapDidDefer(const std::string& productId,
                     const platform::storekit::PaymentTransaction& transaction) override;

    PurchaseCoordinator(const PurchaseCoordinator&) = delete;
    PurchaseCoordinator& operator=(const PurchaseCoordinator&) = delete;

  private:
    PurchaseCoordinator() = default;
    struct Verification {
        std::string transactionId;
        std::string tag;             // the order uuid the payment carried
        platform::Value parameters;  // what "/orders/iosPay" receives
        std::string recordPath;      // empty when no record could be written
        bool live = false;           // the payment's first verification, or the purchase in progress
    };
    void continueWithOrder(const platform::Value& result, std::uint64_t attempt);
    void openWebPayment(const std::string& address, std::uint64_t attempt);
    // The verification parameters of a first delivery: the store's info, the payment's own order (the current
    // one when the payment names none) and the buyer.
    platform::Value parametersFor(const platform::Value& info, const std::string& tag) const;
    // Writes the record; on failure the verification goes on without one (recordPath cleared).
    void saveRecord(Verification& verification);
    // Sends a complete request (one per transaction at a time); an incomplete one is kept, never sent.
    void verify(Verification verification);
    void verificationAnswered(const Verification& verification, const platform::Value& answer);
    void verificationLost(const Verification& verification);
    void credit(const Verification& verification, const platform::Value& answer, bool ownsGuard);
    // A transaction credited before that is still with the store: finished without another announcement.
    void finishCredited(const Verification& verification);
    // Deletes the record and the order kept for the payment.
    void dropRecord(const Verification& verification);
    // Ends the purchase in progress when the outcome is its own; another payment's outcome is announced
    // without touching the guard.
    void postOutcome(bool ownsGuard, int state, const platform::Value& resDict);
    void postStateNotification(int state, const platform::Value& resDict);
    bool isCurrent(const std::string& tag) const { return tag == currentTag_; }

    std::uint64_t attempt_ = 0;       // numbers each accepted purchase
    std::string currentTag_;          // the order uuid of the purchase in progress
    std::set<std::string> inFlight_;  // transactions whose verification is under way
};

}  // namespace corvane
