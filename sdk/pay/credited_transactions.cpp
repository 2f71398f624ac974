/*
 * Keeps two lists in the standard user defaults: the identifiers of transactions already credited,
 * and the credits still waiting to be handed to the game. Each list is a Value array that is read
 * whole and written whole on every change. creditOf assembles a Credit from the server's answer
 * and the sent request, and announceCreditOnce uses both lists to queue, record and announce that
 * credit.
 */
#include "sdk/pay/credited_transactions.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/values.h"

#include <algorithm>
#include <cmath>

namespace corvane::pay {

using platform::Value;

namespace {

constexpr const char* kCreditedKey = "CorvaneCreditedTransactions";
constexpr const char* kUnsignalledKey = "CorvaneUnsignalledCredits";

// Anything stored under the key that is not an array, including nothing at all, reads as an empty
// list, which the next write then replaces.
Value storedList(const char* key = kCreditedKey) {
    Value list = platform::UserDefaults::standard().objectForKey(key);
    return list.is_array() ? list : Value::array();
}

// The field names must match those that creditFromEntry reads back.
Value creditEntry(const Credit& credit) {
    return Value{{"out_trade_no", credit.orderNumber},
                 {"productid", credit.productId},
                 {"transaction_id", credit.transactionId},
                 {"amount", credit.amount}};
}

// A non-object entry yields nothing; missing fields become empty text or an amount of 0.
std::optional<Credit> creditFromEntry(const Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    Credit credit;
    credit.orderNumber = platform::scalarText(platform::field(entry, "out_trade_no")).value_or("");
    credit.productId = platform::scalarText(platform::field(entry, "productid")).value_or("");
    credit.transactionId = platform::scalarText(platform::field(entry, "transaction_id")).value_or("");
    credit.amount = platform::doubleValue(platform::field(entry, "amount")).value_or(0);
    return credit;
}

// The first non-empty text among the candidates.
std::string firstText(std::initializer_list<const Value*> candidates) {
    for (const Value* candidate : candidates) {
        auto text = platform::scalarText(*candidate);
        if (text && !text->empty()) return *text;
    }
    return "";
}

// The server's money is in hundredths; an amount no purchase can have counts as none.
double wholeUnits(const Value& money) {
    // Example: money of 648, as a number or as text, reads as 6.48. Unparsable text gives 0, and a
    // negative, non-finite or over-1e9 result also gives 0.
    const double amount = platform::doubleValue(Value(platform::textForm(money))).value_or(0) / 100;
    return std::isfinite(amount) && amount >= 0 && amount <= 1e9 ? amount : 0;
}

}  // namespace

bool CreditedTransactions::contains(const std::string& transactionId) {
    // The empty identifier never matches, even if one is stored.
    if (transactionId.empty()) return false;
    const Value list = storedList();
    return std::any_of(list.begin(), list.end(),
                       [&](const Value& entry) { return platform::scalarText(entry) == transactionId; });
}

bool CreditedTransactions::insert(const std::string& transactionId) {
    // Duplicates and the empty identifier are rejected before any write. Trimming drops from the
    // front, the oldest end, so with 500 stored, a new entry pushes out the first one.
    if (transactionId.empty() || contains(transactionId)) return false;
    Value list = storedList();
    list.push_back(transactionId);
    while (list.size() > kCapacity) list.erase(list.begin());
    platform::UserDefaults::standard().setObject(kCreditedKey, list);
    return true;
}

std::vector<std::string> CreditedTransactions::all() {
    std::vector<std::string> ids;
    for (const Value& entry : storedList()) {
        if (auto id = platform::scalarText(entry)) ids.push_back(*id);
    }
    return ids;
}

void UnsignalledCredits::add(const Credit& credit) {
    Value list = storedList(kUnsignalledKey);
    // An empty transaction identifier never counts as queued, so such credits are appended every
    // time.
    const bool queued =
        !credit.transactionId.empty() && std::any_of(list.begin(), list.end(), [&](const Value& entry) {
            return platform::scalarText(platform::field(entry, "transaction_id")) == credit.transactionId;
        });
    if (queued) return;
    list.push_back(creditEntry(credit));
    // Bounded like the credited set: a game that never sets a delegate cannot grow it without end.
    while (list.size() > CreditedTransactions::kCapacity) list.erase(list.begin());
    platform::UserDefaults::standard().setObject(kUnsignalledKey, list);
}

std::optional<Credit> UnsignalledCredits::takeOldest() {
    Value list = storedList(kUnsignalledKey);
    // Each pass removes the front entry and writes the shortened list before testing it, so an
    // unreadable entry is discarded for good and the loop moves on. An empty list answers nothing
    // and writes nothing.
    while (!list.empty()) {
        std::optional<Credit> oldest = creditFromEntry(list.front());
        list.erase(list.begin());
        platform::UserDefaults::standard().setObject(kUnsignalledKey, list);
        if (oldest) return oldest;
    }
    return std::nullopt;
}

std::vector<Credit> UnsignalledCredits::all() {
    std::vector<Credit> credits;
    for (const Value& entry : storedList(kUnsignalledKey)) {
        if (auto credit = creditFromEntry(entry)) credits.push_back(*credit);
    }
    return credits;
}

Credit creditOf(const std::string& transactionId, const Value& answer, const Value& sent) {
    const Value& result = platform::field(answer, "result");
    Credit credit;
    credit.transactionId = transactionId;
    // The answer's text comes first; the request's text is used only when the answer's is missing
    // or empty.
    credit.orderNumber =
        firstText({&platform::field(result, "out_trade_no"), &platform::field(sent, "out_trade_no")});
    credit.productId =
        firstText({&platform::field(result, "productid"), &platform::field(sent, "productid")});
    // report_money wins whenever result holds it, even when money is present too; otherwise money
    // is used, and a missing value gives an amount of 0.
    const Value& money = result.is_object() && result.contains("report_money")
                             ? result["report_money"]
                             : platform::field(result, "money");
    credit.amount = wholeUnits(money);
    return credit;
}

bool announceCreditOnce(const Credit& credit, const std::function<void()>& announce) {
    const std::string& transactionId = credit.transactionId;
    if (CreditedTransactions::contains(transactionId)) {
        platform::systemLog("Credit not announced again: " + transactionId);
        return false;
    }
    // Queued before it is recorded: an app that ends in between credits it again at the next start (the
    // server answers "already credited") and the game still hears it once.
    UnsignalledCredits::add(credit);
    CreditedTransactions::insert(transactionId);
    // announce runs after insert has written the record, so a repeat delivery handled inside
    // announce already finds the transaction credited.
    announce();
    platform::systemLog("Credit announced: " + transactionId);
    // The signal notification is posted last, after the credit is both queued and recorded.
    platform::NotificationCenter::defaultCenter().post(kCreditSignalNotification,
                                                       Value{{"transaction_id", transactionId}});
    return true;
}

}  // namespace corvane::pay
