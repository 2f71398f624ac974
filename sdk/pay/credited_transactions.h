// The credited transactions: the store transactions the publisher's server has credited, kept durably so that
// each credit is announced (and its revenue tracked) at most once across launches, however often the store
// delivers the transaction again or the server answers "already credited".
//
// The set lives in the user default "CorvaneCreditedTransactions" (a list, oldest first, written through to
// disk on every change) and keeps the newest kCapacity identifiers: a transaction is delivered again only
// until it is finished, which follows its credit at once, so a few hundred cover every one still in flight.
//
// announceCreditOnce is the one place where a credit is recorded and announced; both purchase paths credit
// through it. It also queues the credit for the game's credit signal (PlatformDelegate::purchaseCredited):
// the unsignalled credits wait durably in the user default "CorvaneUnsignalledCredits" until the game-facing
// manager hands them to a delegate, so a credit made while no delegate listens, or just before the app ended,
// still reaches the game once. Main thread only.
#pragma once

#include "Corvane/Credit.h"
#include "platform/foundation/values.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::pay {

class CreditedTransactions {
  public:
    static constexpr size_t kCapacity = 500;

    static bool contains(const std::string& transactionId);
    // Records the transaction as credited, as the newest entry; durable when this returns. False when it was
    // recorded already, or for the empty identifier, which names no transaction (nothing changes then).
    static bool insert(const std::string& transactionId);
    // Oldest first.
    static std::vector<std::string> all();
};

// The credits announced but not yet handed to the game, oldest first. Entries are unique by transaction.
class UnsignalledCredits {
  public:
    static void add(const Credit& credit);
    // Removes the oldest and answers it; durable when this returns, so the game hears it at most once.
    static std::optional<Credit> takeOldest();
    static std::vector<Credit> all();
};

// Posted ("transaction_id": the credit's transaction) after each announcement: the game-facing manager then
// hands the unsignalled credits to the game.
inline constexpr const char* kCreditSignalNotification = "CorvaneCreditSignal";

// What the game hears of a credit: the server's answer ("result" with "out_trade_no", "productid", "money" or
// "report_money" in hundredths) first, the verified request's fields where the answer names none.
Credit creditOf(const std::string& transactionId, const platform::Value& answer, const platform::Value& sent);

// Records the transaction as credited, then calls `announce` (which posts the path's credit notification)
// only when it was not recorded before (a transaction without identifier cannot be told apart: it is
// announced), and logs "Credit announced: <id>" after it; the credit is queued for the game's signal before
// it is recorded, and the signal notification follows the announcement. Answers whether it announced. Callers
// drop their own record of the payment first, so a game that starts a purchase from inside the announcement
// finds nothing of this one left to send.
bool announceCreditOnce(const Credit& credit, const std::function<void()>& announce);

}  // namespace corvane::pay
