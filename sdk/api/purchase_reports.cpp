#include "sdk/api/purchase_reports.h"

namespace corvane {

using platform::Value;

namespace {

constexpr const char* kCreditCode = "6";

// The server's money is in hundredths; an amount that is no number counts as none.
double wholeUnits(const Value& money) {
    return platform::doubleValue(Value(platform::textForm(money))).value_or(0) / 100;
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
            events.push_back({"Times_Purchase", wholeUnits(credit["report_money"])});
        }
        if (switchedOn(config, "report_pay_purchase")) events.push_back({"Purchase_Unique", 0});
        return events;
    }
    events.push_back({"Times_Purchase", wholeUnits(platform::field(credit, "money"))});
    events.push_back({"Purchase_Unique", 0});
    return events;
}

}  // namespace corvane
