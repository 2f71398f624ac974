// The four device identifiers of SDKContext; their rules live in DeviceInfo.
#include "sdk/core/device_info.h"
#include "sdk/core/sdk_context.h"

namespace corvane {

std::optional<std::string> SDKContext::IDFA() const {
    return DeviceInfo::IDFA();
}
std::optional<std::string> SDKContext::devid() const {
    return DeviceInfo::devid();
}
std::optional<std::string> SDKContext::caid() const {
    return DeviceInfo::caid();
}
std::optional<std::string> SDKContext::attributionToken() const {
    return DeviceInfo::attributionToken();
}

}  // namespace corvane
