/*
 * Looks up the attribution token for an SDK event name in the "adjust" dictionary of the stored
 * configuration, then sends the event, with revenue when the amount is large enough.
 */
#include "sdk/device/event_tracker.h"

#include "platform/foundation/system_log.h"
#include "platform/services/attribution_kit.h"
#include "sdk/core/keychain_store.h"

namespace corvane {

namespace {
constexpr double kRevenueThreshold = 0.001;
constexpr const char* kDefaultCurrency = "USD";
}  // namespace

void EventTracker::reportEvent(const std::string& name) {
    reportEvent(name, 0);
}

void EventTracker::reportEvent(const std::string& name, double amount) {
    // Read afresh: an activation that just replaced the configuration changes the mapping of its own events.
    platform::Value adjust = platform::dictionaryField(loadConfigInfor(), "adjust");
    // The token is adjust.event[name]; a missing token and empty text both count as no mapping.
    auto token = platform::nonEmptyText(platform::field(platform::field(adjust, "event"), name));
    if (!token) {
        platform::systemLog("LogAdjust: server-side event mapping failed, event:" + name);
        return;
    }
    platform::systemLog("LogAdjust: event:" + name + " token:" + *token);
    platform::AttributionEvent event(*token);
    // Zero, negative amounts and amounts up to 0.001 are sent as plain events. For example, 0.99
    // goes out with revenue 0.99 in adjust.currency, or in USD when none is set.
    if (amount != 0 && amount > kRevenueThreshold) {
        auto currency = platform::nonEmptyText(platform::field(adjust, "currency"));
        event.setRevenue(amount, currency.value_or(kDefaultCurrency));
    }
    platform::AttributionKit::trackEvent(event);
}

}  // namespace corvane
