// The local store: the stand-in for the system's in-app purchase kit that the SDK's purchase paths buy
// through.
//
// It behaves like a studio's local store test set-up:
// - Products come from a catalog file in the app bundle, "StoreCatalog.json":
//     {"products": [{"productId", "type": "consumable" | "non-consumable", "price": "4.99",
//                    "currency": "USD", "title", "description"}]}
// - Product requests, payments and finishes answer on the main thread on a later run-loop turn.
// - Unfinished transactions are durable (Library/StoreKit/queue.json in the app sandbox) and are delivered
//   again, on a later turn, to every observer added afterwards, as the system queue does after a restart.
// - Each purchase and each finish rewrites the app receipt (appStoreReceiptPath()): a document signed with
//   the store's own key pair, which the publisher's server checks before it credits. Like the store's, it
//   lists the unfinished purchases and the non-consumables bought; a finished consumable leaves it.
// - Outcomes are scripted: by default from the device profile key "storekit", for tests also through
//   StoreScript.
//     {"canMakePayments": true, "products": "answer" | "empty" | "error",
//      "outcome": "purchased" | "cancelled" | "failed" | "deferred" | "interrupted",
//      "environment": "Sandbox" | "Production",
//      "signingKey": "<path of a PEM private key>"}
//   The signing key defaults to the environment variable CORVANE_STORE_KEY, else the development key of the
//   build.
// - A journal (Library/StoreKit/journal.jsonl) records every delivery and finish in order, the newest
//   kMaxEntries entries; tests add their own notes to it, so "finished only after the credit" can be read
//   off one sequence.
#pragma once

#include "platform/foundation/values.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::storekit {

enum class ProductType { Consumable, NonConsumable };

struct Product {
    std::string productIdentifier;
    ProductType type = ProductType::Consumable;
    std::string price;         // decimal text, "4.99"
    std::string currencyCode;  // "USD"
    std::string localizedTitle;
    std::string localizedDescription;
};

// Error codes of the kit.
inline constexpr int kErrorUnknown = 0;
inline constexpr int kErrorClientInvalid = 1;
inline constexpr int kErrorPaymentCancelled = 2;
inline constexpr int kErrorPaymentInvalid = 3;
inline constexpr int kErrorPaymentNotAllowed = 4;

struct Error {
    int code = kErrorUnknown;
    std::string localizedDescription;
};

struct ProductsResponse {
    std::vector<Product> products;
    std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequest;

class ProductsRequestDelegate {
  public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(ProductsRequest& request,
                                                   const ProductsResponse& response) = 0;
    virtual void requestDidFailWithError(ProductsRequest& request, const Error& error) = 0;
};

// A lookup of products by identifier. The request keeps itself alive until it has answered its delegate (held
// weakly), on the main thread on a later turn.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
  public:
    static std::shared_ptr<ProductsRequest> create(std::set<std::string> productIdentifiers);
    void setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    void start();
    const std::set<std::string>& productIdentifiers() const { return identifiers_; }

  private:
    explicit ProductsRequest(std::set<std::string> ids) : identifiers_(std::move(ids)) {}
    std::set<std::string> identifiers_;
    std::weak_ptr<ProductsRequestDelegate> delegate_;
};

struct Payment {
    std::string productIdentifier;
    int quantity = 1;
    std::string applicationUsername;  // the app's tag for the payment; comes back with its transaction
};

enum class TransactionState { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3, Deferred = 4 };

// A snapshot of one transaction as the queue delivers it.
struct PaymentTransaction {
    std::string transactionIdentifier;
    TransactionState transactionState = TransactionState::Purchasing;
    Payment payment;
    std::optional<Error> error;      // set for Failed
    double transactionDate = 0;      // seconds since 1970
    std::string transactionReceipt;  // the per-transaction receipt text (bytes as UTF-8)
};

class PaymentTransactionObserver {
  public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(const std::vector<PaymentTransaction>& transactions) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished() {}
};

class PaymentQueue {
  public:
    static PaymentQueue& defaultQueue();
    static bool canMakePayments();

    // Observers are held weakly; adding the same one twice counts once. A newly added observer hears about
    // the unfinished transactions on a later turn.
    void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
    void removeTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);

    void addPayment(const Payment& payment);
    // Removes a transaction for good. A purchasing or deferred transaction cannot be finished (logged,
    // ignored).
    void finishTransaction(const PaymentTransaction& transaction);
    void restoreCompletedTransactions();

    // The unfinished transactions.
    std::vector<PaymentTransaction> transactions() const;

    PaymentQueue(const PaymentQueue&) = delete;
    PaymentQueue& operator=(const PaymentQueue&) = delete;

  private:
    PaymentQueue();
    friend class StoreScript;
    struct State;
    std::shared_ptr<State> state_;
};

// The app receipt file (the appStoreReceiptURL of the main bundle): <home>/StoreKit/receipt. Missing until
// the first purchase.
std::string appStoreReceiptPath();

// The catalog of the main bundle; empty when the file is missing or unreadable.
std::vector<Product> catalog();

// Interrupted: the payment fails (the player has something to settle with the store first) and stays
// interrupted until StoreScript::resolveInterrupted, which buys it as a new transaction.
enum class Outcome { Purchased, Cancelled, Failed, Deferred, Restored, Interrupted };

// Scripting for tests (the profile sets the defaults).
class StoreScript {
  public:
    // The outcomes of the next payments, in order; later payments follow the profile.
    static void nextOutcomes(std::vector<Outcome> outcomes);
    // The identifiers of the next purchased transactions, in order; later ones are numbered by the store.
    static void chooseTransactionIds(std::vector<std::string> ids);
    // Ends a deferred transaction: approved becomes purchased, declined fails.
    static bool approveDeferred(const std::string& transactionId);
    static bool declineDeferred(const std::string& transactionId);
    // The interrupted payments not yet resolved, by the id of the failed transaction each one got.
    static std::vector<PaymentTransaction> interruptedPayments();
    // The player settled the interruption: the payment is bought again as a new purchased transaction,
    // delivered to every observer on a later turn. False when nothing interrupted has this id.
    static bool resolveInterrupted(const std::string& transactionId);
    // Seconds between a payment and its outcome on the run loop's clock (default 0: the next turn).
    static void setResponseDelay(double seconds);
    // Delivers every unfinished transaction (purchasing and deferred ones aside) again to every observer, on
    // a later turn, as the system queue does when the app starts again.
    static void redeliverUnfinished();

    // The unfinished transactions as the durable store holds them now (read from the file each call).
    static std::vector<PaymentTransaction> persistedTransactions();

  private:
    static bool endDeferred(const std::string& transactionId, Outcome outcome);
};

// The journal: {"seq", "event", "transaction", "product", "detail"} lines. Events: "payment", "deliver",
// "finish", "finish-refused", "restore", "note".
class StoreJournal {
  public:
    // The journal keeps at most this many entries, the newest.
    static constexpr size_t kMaxEntries = 2000;

    static std::vector<Value> entries();
    static void note(const std::string& event, const std::string& detail = {});
    // Called after each entry is written (a crash test ends its process at a chosen entry).
    static void setListener(std::function<void(const Value& entry)> listener);
};

std::string transactionStateName(TransactionState state);

}  // namespace platform::storekit
