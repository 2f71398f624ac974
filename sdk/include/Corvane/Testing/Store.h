// Store: the device's in-app purchase store, scripted. The SDK buys through the platform's local store, which
// answers product requests from the app's catalog (AppSettings::products), signs its receipts with the
// store's development key (which the sandbox server checks), and keeps unfinished transactions in the app
// sandbox across restarts. A test decides how each payment ends:
//
//   Store::nextOutcomes({PaymentOutcome::Deferred});
//   ... pay ...
//   Store::approveDeferred(Store::unfinished().front().id);
//
// Every outcome not scripted follows the default (purchased, unless setDefaultOutcome said otherwise).
// Answers come on the main thread, on a later turn of its loop. Main thread only; needs a live TestApp.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"
#include "Corvane/Testing/TestApp.h"

#include <chrono>
#include <string>
#include <vector>

namespace corvane::testing {

enum class PaymentOutcome {
    Purchased,
    Cancelled,    // the player closed the payment sheet
    Failed,       // the store refused the payment
    Deferred,     // waits for a parent's approval: approveDeferred / declineDeferred
    Interrupted,  // fails until the player resolves it (resolveInterrupted), then a new transaction is bought
};

// How the store answers product requests.
enum class ProductsAnswer { Catalog, Empty, Error };

// One transaction as the store holds it.
struct StoreTransaction {
    std::string id;
    std::string productId;
    // "purchasing", "purchased", "failed", "restored", "deferred"
    std::string state;
    std::string orderNumber;  // the payment's application user name: the SDK's order number
    int errorCode = 0;        // set for "failed"
};

class CORVANE_API Store {
  public:
    // Replaces the catalog of the live TestApp's bundle.
    static void setCatalog(const std::vector<StoreProduct>& products);
    static void setProductsAnswer(ProductsAnswer answer);
    // Whether the device lets the player pay at all.
    static void setPaymentsAllowed(bool allowed);
    // "Sandbox" (the default) or "Production": the receipts' environment.
    static void setEnvironment(const std::string& environment);

    // How payments end: the next ones in order, then the default.
    static void nextOutcomes(const std::vector<PaymentOutcome>& outcomes);
    static void setDefaultOutcome(PaymentOutcome outcome);
    // The identifiers the next purchased transactions get, in order (later ones are numbered by the store).
    static void chooseTransactionIds(const std::vector<std::string>& ids);
    // How long after a payment its outcome comes, on the main loop's clock (default: the next turn).
    static void setResponseDelay(std::chrono::milliseconds delay);

    // Ends a deferred transaction: approved, it is purchased; declined, it fails. False when no deferred
    // transaction has this id.
    static bool approveDeferred(const std::string& transactionId);
    static bool declineDeferred(const std::string& transactionId);
    // The interrupted payments not yet resolved (their failed transactions' ids).
    static std::vector<StoreTransaction> interrupted();
    // The player resolves the interruption: the store buys the payment again as a new transaction, delivered
    // to the app on a later turn. False when nothing interrupted has this id.
    static bool resolveInterrupted(const std::string& transactionId);

    // The transactions not yet finished by the app, as the store keeps them on disk.
    static std::vector<StoreTransaction> unfinished();
    // Everything the store did, in order: {"seq", "event" ("payment", "deliver", "finish",
    // "finish-refused", "restore", "note"), "transaction", "product", "detail"}.
    static std::vector<Dictionary> journal();
    // Delivers every unfinished transaction again to the app's observers, on a later turn, as the system's
    // queue does when the app starts (TestApp::restart does it too).
    static void redeliverUnfinished();

    Store() = delete;
};

}  // namespace corvane::testing
