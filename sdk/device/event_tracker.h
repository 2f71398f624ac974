// EventTracker: sends the SDK's marketing events to the attribution service. The server configuration
// ("ConfigInfor" / "adjust") maps each SDK event name to the service's event token, so the publisher decides
// per game what is sent; a name without a mapping is dropped. Used by activation, the account flows and the
// manager.
#pragma once

#include <string>

namespace corvane {

class EventTracker {
  public:
    static void reportEvent(const std::string& name);
    // Revenue is attached only above 0.001, in the configured currency ("USD" when none is configured).
    static void reportEvent(const std::string& name, double amount);
};

}  // namespace corvane
