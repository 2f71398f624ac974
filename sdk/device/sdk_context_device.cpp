// Placeholder until the device subsystem lands: no identifier is available yet, so the request envelope leaves
// these fields out. Replaced by the device identifiers' own implementation.
#include "sdk/core/sdk_context.h"

namespace corvane {

std::optional<std::string> SDKContext::IDFA() const { return std::nullopt; }
std::optional<std::string> SDKContext::devid() const { return std::nullopt; }
std::optional<std::string> SDKContext::caid() const { return std::nullopt; }
std::optional<std::string> SDKContext::attributionToken() const { return std::nullopt; }

}  // namespace corvane
