// The attribution kit: the stand-in for the outside attribution service's client. The SDK starts it at launch
// with the game's app token and tracks its marketing events through it.
//
// Every tracked event is appended as one JSON line to the journal <Library>/AttributionKit/journal.jsonl in
// the app sandbox, so the demo and the tests see exactly what was sent and in which order. Each line holds
// "event" (the token), "appToken", "environment", and "revenue" with "currency" when the event has revenue.
// Events tracked before the kit was started are dropped with a log line, as the service's client drops them.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kAttributionEnvironmentProduction = "production";
inline constexpr const char* kAttributionEnvironmentSandbox = "sandbox";

struct AttributionConfig {
    std::string appToken;
    std::string environment = kAttributionEnvironmentProduction;
    int logLevel = 1;
};

class AttributionEvent {
  public:
    explicit AttributionEvent(std::string eventToken) : token_(std::move(eventToken)) {}
    void setRevenue(double amount, std::string currency) {
        revenue_ = amount;
        currency_ = std::move(currency);
    }
    const std::string& eventToken() const { return token_; }
    std::optional<double> revenue() const { return revenue_; }
    const std::string& currency() const { return currency_; }

  private:
    std::string token_;
    std::optional<double> revenue_;
    std::string currency_;
};

class AttributionKit {
  public:
    static void start(const AttributionConfig& config);
    static bool isStarted();
    static std::optional<AttributionConfig> config();

    // Appends the event to the journal; safe from any thread.
    static void trackEvent(const AttributionEvent& event);

    // The journal of the current app sandbox, oldest first.
    static std::string journalPath();
    static std::vector<Value> journal();
};

}  // namespace platform
