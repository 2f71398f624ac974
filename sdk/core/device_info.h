// DeviceInfo: the identifiers and device attributes that accompany the SDK's server requests. Every value is
// computed afresh on each read; the only durable state is the device id in the keychain item "ZQIDFA" and the
// last advertising identifier in the user default "IDFA". SDKContext exposes the same identifiers as
// properties, which is where the request layer reads them.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace corvane {

class DeviceInfo {
  public:
    static constexpr const char* allZeroIdentifier = "00000000-0000-0000-0000-000000000000";
    static constexpr const char* kDeviceIdKey = "ZQIDFA";
    static constexpr const char* kIDFADefaultsKey = "IDFA";

    // The advertising identifier; the all-zero identifier until the player's tracking answer has arrived.
    static std::string IDFA();
    // The device id: the stored "ZQIDFA" item, else the advertising identifier, else the device-profile hash
    // (which is then stored, so the id survives reinstalls).
    static std::string devid();
    // The ad-attribution token on 14.3 and later; the empty text otherwise or when the framework errs.
    static std::string attributionToken();
    // The device fingerprint JSON text.
    static std::string caid();

    // The plain attributes, the same reads SDKContext offers.
    static std::optional<std::string> os_language();
    static std::optional<std::string> os_country();
    static std::string os_screenResolution();
    static std::optional<std::string> os_version();
    static std::optional<std::string> os_exmodel();
    static std::optional<std::string> bundle_id();
    static std::optional<std::string> versioncode();
    static std::string timeStamp();
    static std::string fcmToken();
    static std::string identifierForVendor();

    // The report parameters offered to the host game; missing values are left out.
    static platform::Value reportParameters();
};

}  // namespace corvane
