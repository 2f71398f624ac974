#include "sdk/pay/credited_transactions.h"

#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/values.h"

#include <algorithm>

namespace corvane::pay {

using platform::Value;

namespace {

constexpr const char* kCreditedKey = "CorvaneCreditedTransactions";

Value storedList() {
    Value list = platform::UserDefaults::standard().objectForKey(kCreditedKey);
    return list.is_array() ? list : Value::array();
}

}  // namespace

bool CreditedTransactions::contains(const std::string& transactionId) {
    if (transactionId.empty()) return false;
    const Value list = storedList();
    return std::any_of(list.begin(), list.end(),
                       [&](const Value& entry) { return platform::scalarText(entry) == transactionId; });
}

bool CreditedTransactions::insert(const std::string& transactionId) {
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

bool announceCreditOnce(const std::string& transactionId, const std::function<void()>& announce) {
    if (!transactionId.empty() && !CreditedTransactions::insert(transactionId)) {
        platform::systemLog("Credit not announced again: " + transactionId);
        return false;
    }
    announce();
    platform::systemLog("Credit announced: " + transactionId);
    return true;
}

}  // namespace corvane::pay
