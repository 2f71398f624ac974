// The carrier of the device's SIM cards: the stand-in for the telephony network info. The fingerprint and the
// device-profile hash read it; a lookup may be slow on a device, which is why the fingerprint bounds its
// wait.
//
// Scripted through the device profile key "carrier" (absent or null: no SIM):
//   {"providers": {"0000000100000001": {"carrierName": "SKTelecom", "mobileCountryCode": "450",
//                                       "mobileNetworkCode": "05", "isoCountryCode": "kr"}, ...}}
// or one provider's fields directly under "carrier". The single (pre-12.1) provider is the one of the first
// subscription key. A test that needs a slow or blocking lookup installs its own CarrierSource.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct CarrierProvider {
    std::optional<std::string> carrierName;
    std::optional<std::string> mobileCountryCode;
    std::optional<std::string> mobileNetworkCode;
    std::optional<std::string> isoCountryCode;
};

class CarrierSource {
  public:
    virtual ~CarrierSource() = default;
    // The providers by subscription key (the dictionary of several subscriptions); empty without a SIM.
    virtual std::map<std::string, CarrierProvider> serviceSubscriberCellularProviders() = 0;
    // The provider of the one subscription older systems know about; nothing without a SIM.
    virtual std::optional<CarrierProvider> subscriberCellularProvider() = 0;

    static std::shared_ptr<CarrierSource> current();
    static void install(std::shared_ptr<CarrierSource> stand_in);  // null restores the default
};

}  // namespace platform
