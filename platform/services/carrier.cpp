/*
 * Builds carrier providers from the profile's "carrier" section on every call. A "providers"
 * dictionary gives one provider per subscription key. Without that dictionary, fields directly
 * under "carrier" form a single provider filed under one fixed key. The source is process-wide,
 * created lazily by current() and replaceable through install.
 */
#include "platform/services/carrier.h"

#include "platform/foundation/values.h"
#include "platform/services/service_support.h"

#include <mutex>

namespace platform {

namespace {

CarrierProvider providerFrom(const Value& dict) {
    CarrierProvider p;
    // Each field that is missing or empty in dict stays unset.
    p.carrierName = nonEmptyText(field(dict, "carrierName"));
    p.mobileCountryCode = nonEmptyText(field(dict, "mobileCountryCode"));
    p.mobileNetworkCode = nonEmptyText(field(dict, "mobileNetworkCode"));
    p.isoCountryCode = nonEmptyText(field(dict, "isoCountryCode"));
    return p;
}

class ProfileCarrierSource : public CarrierSource {
  public:
    std::map<std::string, CarrierProvider> serviceSubscriberCellularProviders() override {
        Value section = services_support::profileValue("carrier");
        std::map<std::string, CarrierProvider> out;
        // An absent, null or non-object section means no SIM, so the map is empty.
        if (!section.is_object()) return out;
        const Value& providers = field(section, "providers");
        if (providers.is_object()) {
            for (const auto& [key, value] : providers.items()) {
                // Entries that are not objects are skipped without notice.
                if (value.is_object()) out.emplace(key, providerFrom(value));
            }
        } else {
            out.emplace("0000000100000001", providerFrom(section));
        }
        return out;
    }

    std::optional<CarrierProvider> subscriberCellularProvider() override {
        // std::map orders its keys, so the provider taken is the one with the smallest
        // subscription key, e.g. "0001" before "0002", whatever the profile's order.
        auto all = serviceSubscriberCellularProviders();
        if (all.empty()) return std::nullopt;
        return all.begin()->second;
    }
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CarrierSource>& installed() {
    static std::shared_ptr<CarrierSource> p;
    return p;
}

}  // namespace

std::shared_ptr<CarrierSource> CarrierSource::current() {
    std::lock_guard lock(installMutex());
    if (!installed()) installed() = std::make_shared<ProfileCarrierSource>();
    return installed();
}

void CarrierSource::install(std::shared_ptr<CarrierSource> stand_in) {
    std::lock_guard lock(installMutex());
    installed() = std::move(stand_in);
}

}  // namespace platform
