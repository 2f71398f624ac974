/*
 * Gathers device facts into two comma-separated texts and turns them into the profile hash.
 * firstText holds the boot epoch, locale country, language and device name; secondText holds the
 * system version, hardware model and machine, carrier, memory, CoreServices dates and home
 * file-system size. deviceProfileHash digests each text with MD5, keeps eight middle bytes of each
 * and formats the sixteen bytes as dashed hex. Every fact is read afresh on each call, so nothing
 * is cached between hashes.
 */
#include "sdk/core/device_profile.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/security/crypto.h"
#include "platform/services/carrier.h"
#include "platform/services/device_facts.h"
#include "sdk/core/device_text.h"

#include <cstdint>
#include <ctime>
#include <optional>

namespace corvane {

namespace {

using platform::DeviceFacts;

// Placeholder for most missing facts, so an absent value still fills its slot and the comma
// positions of each text stay fixed.
constexpr const char* kNull = "(null)";
constexpr const char* kCoreServicesPath = "System/Library/CoreServices";

std::string orNull(const std::string& text) {
    return text.empty() ? kNull : text;
}

std::string orNull(const std::optional<std::string>& text) {
    return text ? *text : kNull;
}

// A date as the platform's standard description prints it: "2024-03-05 07:08:09 +0000".
std::string dateDescription(const std::optional<platform::FileTimestamp>& t) {
    if (!t) return kNull;
    std::time_t seconds = static_cast<std::time_t>(t->seconds);
    struct tm utc {};
    // gmtime_r converts to UTC, which is why the suffix can be the literal "+0000"; the
    // 25-character result fits the 40-byte buffer.
    gmtime_r(&seconds, &utc);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

std::string bootEpoch() {
    auto boot = DeviceFacts::current()->bootTime();
    // Integer division by 10000 drops the last four digits, so a boot time of 1709622489 gives
    // "170962"; an unknown boot time leaves an empty slot, not "(null)".
    return boot ? std::to_string(*boot / 10000) : "";
}

// Name, country and network codes of the one subscription older systems report, run together.
std::string carrierText() {
    auto provider = platform::CarrierSource::current()->subscriberCellularProvider();
    std::string text;
    // Without a provider the slot is empty rather than "(null)"; absent parts are skipped, so a
    // name "Carrier" with codes "310" and "260" gives "Carrier310260".
    if (!provider) return text;
    if (provider->carrierName) text += *provider->carrierName;
    if (provider->mobileCountryCode) text += *provider->mobileCountryCode;
    if (provider->mobileNetworkCode) text += *provider->mobileNetworkCode;
    return text;
}

// The physical memory as the 32-bit counter reports it; large memories wrap, and the hash keeps that value.
std::int32_t physicalMemory32() {
    // Keeps the low 32 bits and reads them as signed: 6 GiB (6442450944) leaves 2147483648, which
    // becomes -2147483648, and exactly 4 GiB becomes 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(DeviceFacts::current()->physicalMemory()));
}

std::string hardwareText() {
    return orNull(DeviceFacts::current()->hwModel()) + "," + orNull(platform::DeviceProfile::machine()) +
           "," + carrierText() + "," + std::to_string(physicalMemory32());
}

std::string coreServicesDates() {
    auto facts = DeviceFacts::current();
    return dateDescription(facts->birthTime(kCoreServicesPath)) + "," +
           dateDescription(facts->modificationTime(kCoreServicesPath));
}

std::string homeFileSystemSize() {
    auto size = DeviceFacts::current()->fileSystemSize(platform::AppSandbox::home());
    return size ? std::to_string(*size) : kNull;
}

// Digest bytes 4 to 11 of the text's MD5.
platform::Bytes middleOfDigest(const std::string& text) {
    platform::Bytes digest = platform::crypto::md5(text);
    return platform::Bytes(digest.begin() + 4, digest.begin() + 12);
}

}  // namespace

std::string DeviceProfile::firstText() {
    return bootEpoch() + "," + orNull(platform::DeviceProfile::localeCountry()) + "," +
           orNull(deviceLanguage()) + "," + orNull(platform::DeviceProfile::deviceName());
}

std::string DeviceProfile::secondText() {
    return orNull(platform::DeviceProfile::systemVersion()) + "," + hardwareText() + "," +
           coreServicesDates() + "," + homeFileSystemSize();
}

std::string DeviceProfile::deviceProfileHash() {
    // The second text's digest goes first, so swapping these two lines would swap the halves and
    // change every hash computed from then on.
    platform::Bytes kept = middleOfDigest(secondText());
    platform::Bytes first = middleOfDigest(firstText());
    kept.insert(kept.end(), first.begin(), first.end());
    std::string hex = platform::crypto::hexUpper(kept);
    // Cuts the hex text into groups of 8, 4, 4, 4 and 12 digits joined by dashes.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

}  // namespace corvane
