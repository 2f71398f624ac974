#include "sdk/api/purchase_reports.h"

#include "platform/foundation/system_log.h"

#include <cmath>
#include <optional>

namespace corvane {

using platform::Value;

namespace {

constexpr const char* kCreditCode = "6";

// No single purchase costs more than this many whole units in any currency the store sells in (its dearest
// price in the currencies with the smallest unit stays far below).
constexpr double kMostPlausibleAmount = 1e9;

// The server's money is in hundredths; an amount that is no number counts as none. An amount no purchase can
// have (negative, not finite, beyond any price) is no revenue: nothing, logged.
std::optional<double> wholeUnits(const Value& money) {
    const double amount = platform::doubleValue(Value(platform::textForm(money))).value_or(0) / 100;
    if (std::isfinite(amount) && amount >= 0 && amount <= kMostPlausibleAmount) return amount;
    platform::systemLog("Purchase revenue not tracked, the amount is implausible: " +
                        platform::textForm(money));
    return std::nullopt;
}

// A reporting switch of the configuration: on when absent or 1.
bool switchedOn(const Value& config, const char* key) {
    const Value& value = platform::field(config, key);
    if (value.is_null()) return true;
    return platform::integerValue(value) == 1;
}

}  // namespace

bool isCreditNotification(const Value& notification) {
    if (!notification.is_object() || notification.contains("state")) return false;
    const Value& result = platform::field(notification, "Result");
    return platform::scalarText(platform::field(result, "Code")) == kCreditCode;
}

std::vector<PurchaseEvent> purchaseEventsOf(const Value& serverAnswer, const Value& config) {
    const Value& credit = platform::field(serverAnswer, "result");
    std::vector<PurchaseEvent> events;
    if (credit.is_object() && credit.contains("report_money")) {
        if (switchedOn(config, "report_pay_times")) {
            if (auto amount = wholeUnits(credit["report_money"])) {
                events.push_back({"Times_Purchase", *amount});
            }
        }
        if (switchedOn(config, "report_pay_purchase")) events.push_back({"Purchase_Unique", 0});
        return events;
    }
    if (auto amount = wholeUnits(platform::field(credit, "money"))) {
        events.push_back({"Times_Purchase", *amount});
    }
    events.push_back({"Purchase_Unique", 0});
    return events;
}

}  // namespace corvane
