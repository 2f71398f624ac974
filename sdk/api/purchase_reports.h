// Purchase reports: turns the purchase paths' "IAPResult" notifications into the attribution service's
// revenue events. Used by the game-facing manager, which also forwards every notification to the game.
//
// Only the credit notification counts: it is posted once per transaction the server credited, carries no
// "state" of its own and has "Code" "6" in its "Result". Its state-2 twin repeats the same "Result", so
// reading both would report a purchase twice, and the server's answer itself has no "state" to read.
#pragma once

#include "platform/foundation/values.h"

#include <string>
#include <vector>

namespace corvane {

struct PurchaseEvent {
    std::string name;
    double amount;  // whole currency units

    bool operator==(const PurchaseEvent&) const = default;
};

// True for the notification of a credited purchase (its object as posted).
bool isCreditNotification(const platform::Value& notification);

// The events one credit reports: "Times_Purchase" with the server's money in hundredths turned into whole
// units (left out, with a log line, when the amount is negative, not finite or beyond any price), and
// "Purchase_Unique" with no amount. With "report_money" the configuration's "report_pay_times" and
// "report_pay_purchase" switch each off (absent or 1 means on); with "money" both are always reported.
std::vector<PurchaseEvent> purchaseEventsOf(const platform::Value& serverAnswer,
                                            const platform::Value& config);

}  // namespace corvane
