// DeviceFingerprint: the compact JSON text of 14 raw device facts sent with every request as "caid"; the
// server derives its own device identification from it. Built from facts that need no permission from the
// player. The facts that cannot change while the app runs are read once; the language, region, device name,
// carrier and time zone are read on every call. The request layer reads it through SDKContext::caid().
#pragma once

#include <optional>
#include <string>

namespace corvane {

class DeviceFingerprint {
  public:
    static std::string fingerprintJSON();

    // The carrier's name, waiting at most half a second for the telephony lookup; nothing when it did not
    // answer in time. "unknown" when the lookup found no usable name.
    static std::optional<std::string> carrierName();

    // One fact each; an unreadable fact is the empty text (disk: "-1").
    static std::string bootTimeInSec();
    static std::string countryCode();
    static std::string language();
    static std::string nameDigest();
    static std::string systemVersion();
    static std::string machine();
    static std::string memory();
    static std::string disk();
    static std::string sysFileTime();
    static std::string model();
    static std::string timeZone();
    static std::string mntId();
    static std::string deviceInitTime();

    // The carrier of a country and network code by the China table; nothing for a code the table lacks.
    static std::optional<std::string> chinaCarrierName(const std::string& mobileNetworkCode);
};

}  // namespace corvane
