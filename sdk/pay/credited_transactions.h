// The credited transactions: the store transactions the publisher's server has credited, kept durably so that
// each credit is announced (and its revenue tracked) at most once across launches, however often the store
// delivers the transaction again or the server answers "already credited".
//
// The set lives in the user default "CorvaneCreditedTransactions" (a list, oldest first, written through to
// disk on every change) and keeps the newest kCapacity identifiers: a transaction is delivered again only
// until it is finished, which follows its credit at once, so a few hundred cover every one still in flight.
//
// announceCreditOnce is the one place where a credit is recorded and announced; both purchase paths credit
// through it. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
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

// Records the transaction as credited, then calls `announce` (which posts the path's credit notification)
// only when it was not recorded before (a transaction without identifier cannot be told apart: it is
// announced), and logs "Credit announced: <id>" after it. Answers whether it announced. Callers drop their
// own record of the payment first, so a game that starts a purchase from inside the announcement finds
// nothing of this one left to send.
bool announceCreditOnce(const std::string& transactionId, const std::function<void()>& announce);

}  // namespace corvane::pay
