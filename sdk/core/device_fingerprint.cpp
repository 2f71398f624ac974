#include "sdk/core/device_fingerprint.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/security/crypto.h"
#include "platform/services/carrier.h"
#include "platform/services/device_facts.h"
#include "sdk/core/device_text.h"

#include <cstdio>
#include <mutex>

namespace corvane {

namespace {

using platform::CarrierProvider;
using platform::CarrierSource;
using platform::DeviceFacts;

// The configuration-profile metadata file whose creation date marks the device's set-up, kept encoded.
constexpr const char* kSysFilePathBase64 =
    "L3Zhci9tb2JpbGUvTGlicmFyeS9Vc2VyQ29uZmlndXJhdGlvblByb2ZpbGVzL1B1YmxpY0luZm8vTUNNZXRhLnBsaXN0";
constexpr const char* kUpdateVolumePrefix = "com.apple.os.update-";
constexpr std::size_t kUpdateVolumePrefixLength = 20;
constexpr double kCarrierWaitSeconds = 0.5;

// The answer of one carrier lookup. A lookup that answers after its caller stopped waiting still writes here,
// so the slot outlives the caller and is guarded.
struct CarrierSlot {
    std::mutex mutex;
    std::optional<std::string> name;
    platform::Semaphore answered{0};
};

const std::shared_ptr<platform::Queue>& carrierQueue() {
    static const std::shared_ptr<platform::Queue> queue =
        platform::Queue::create("com.carr.DeviceFingerprint", false);
    return queue;
}

std::optional<CarrierProvider> chosenProvider(CarrierSource& source) {
    if (!platform::DeviceProfile::systemVersionAtLeast(12, 1)) return source.subscriberCellularProvider();
    auto providers = source.serviceSubscriberCellularProviders();
    if (providers.empty()) return source.subscriberCellularProvider();
    const CarrierProvider& first = providers.begin()->second;
    if (first.mobileNetworkCode) return first;
    return providers.rbegin()->second;
}

std::string carrierNameOf(const std::optional<CarrierProvider>& provider) {
    std::optional<std::string> name;
    if (provider) {
        if (provider->mobileCountryCode == "460" && provider->mobileNetworkCode) {
            name = DeviceFingerprint::chinaCarrierName(*provider->mobileNetworkCode);
        } else {
            name = provider->carrierName;
        }
    }
    return name && !name->empty() ? *name : "unknown";
}

// Seconds since 1970 with six decimals, as a date's interval prints with "%f".
std::string fractionalSeconds(const platform::FileTimestamp& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f",
                  static_cast<double>(t.seconds) + static_cast<double>(t.nanoseconds) / 1e9);
    return buffer;
}

// Seconds and nanoseconds as stat() gives them: "%ld.%09ld".
std::string secondsDotNanoseconds(const platform::FileTimestamp& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ld.%09ld", static_cast<long>(t.seconds), t.nanoseconds);
    return buffer;
}

}  // namespace

std::optional<std::string> DeviceFingerprint::chinaCarrierName(const std::string& code) {
    if (code == "00" || code == "02" || code == "07" || code == "08") return "中国移动";
    if (code == "01" || code == "06" || code == "09") return "中国联通";
    if (code == "03" || code == "05" || code == "11") return "中国电信";
    if (code == "04") return "中国卫通";
    if (code == "20") return "中国铁通";
    return std::nullopt;
}

std::optional<std::string> DeviceFingerprint::carrierName() {
    auto slot = std::make_shared<CarrierSlot>();
    carrierQueue()->async([slot] {
        auto source = CarrierSource::current();
        std::string name = carrierNameOf(chosenProvider(*source));
        {
            std::lock_guard lock(slot->mutex);
            slot->name = std::move(name);
        }
        slot->answered.signal();
    });
    slot->answered.wait(platform::seconds(kCarrierWaitSeconds));
    std::lock_guard lock(slot->mutex);
    return slot->name;
}

std::string DeviceFingerprint::bootTimeInSec() {
    auto boot = DeviceFacts::current()->bootTime();
    return boot ? std::to_string(*boot) : "";
}

std::string DeviceFingerprint::countryCode() {
    return platform::DeviceProfile::localeCountry();
}

std::string DeviceFingerprint::language() {
    return deviceLanguage();
}

std::string DeviceFingerprint::nameDigest() {
    std::string name = platform::DeviceProfile::deviceName();
    if (name.empty()) return "";
    return platform::crypto::hexLower(platform::crypto::md5(name));
}

std::string DeviceFingerprint::systemVersion() {
    return platform::DeviceProfile::systemVersion();
}

std::string DeviceFingerprint::machine() {
    return platform::DeviceProfile::machine();
}

std::string DeviceFingerprint::memory() {
    return std::to_string(DeviceFacts::current()->physicalMemory());
}

std::string DeviceFingerprint::disk() {
    auto size = DeviceFacts::current()->fileSystemSize(platform::AppSandbox::home());
    return size ? std::to_string(*size) : "-1";
}

std::string DeviceFingerprint::sysFileTime() {
    auto path = base64DecodedText(kSysFilePathBase64);
    if (!path) return "";
    auto created = DeviceFacts::current()->birthTime(*path);
    return created ? fractionalSeconds(*created) : "";
}

std::string DeviceFingerprint::model() {
    return DeviceFacts::current()->hwModel().value_or("");
}

std::string DeviceFingerprint::timeZone() {
    return std::to_string(DeviceFacts::current()->secondsFromGMT());
}

std::string DeviceFingerprint::mntId() {
    auto source = DeviceFacts::current()->rootMountSource();
    if (!source || source->find(kUpdateVolumePrefix) == std::string::npos) return "";
    return source->substr(kUpdateVolumePrefixLength);
}

std::string DeviceFingerprint::deviceInitTime() {
    auto born = DeviceFacts::current()->birthTime("/var/mobile");
    return born ? secondsDotNanoseconds(*born) : "";
}

namespace {

// The facts that cannot change while the app runs: read once, not for every request. Replacing the device
// profile or the device-facts stand-in, or moving the app's home (what tests and the demo do), reads them
// again. The language, region, device name, carrier and time zone can change under a running app and are read
// every time.
struct StaticFacts {
    std::uint64_t profileGeneration = 0;
    std::shared_ptr<DeviceFacts> facts;
    std::string home;

    std::string bootTimeInSec, systemVersion, machine, memory, disk, sysFileTime, model, mntId,
        deviceInitTime;
};

StaticFacts readStaticFacts() {
    StaticFacts read;
    read.profileGeneration = platform::DeviceProfile::generation();
    read.facts = DeviceFacts::current();
    read.home = platform::AppSandbox::home();
    read.bootTimeInSec = DeviceFingerprint::bootTimeInSec();
    read.systemVersion = DeviceFingerprint::systemVersion();
    read.machine = DeviceFingerprint::machine();
    read.memory = DeviceFingerprint::memory();
    read.disk = DeviceFingerprint::disk();
    read.sysFileTime = DeviceFingerprint::sysFileTime();
    read.model = DeviceFingerprint::model();
    read.mntId = DeviceFingerprint::mntId();
    read.deviceInitTime = DeviceFingerprint::deviceInitTime();
    return read;
}

StaticFacts staticFacts() {
    static std::mutex mutex;
    static StaticFacts* cached = nullptr;  // never destroyed, like the SDK's other process-wide state
    std::lock_guard lock(mutex);
    const bool current = cached && cached->profileGeneration == platform::DeviceProfile::generation() &&
                         cached->facts == DeviceFacts::current() &&
                         cached->home == platform::AppSandbox::home();
    if (!current) {
        delete cached;
        cached = new StaticFacts(readStaticFacts());
    }
    return *cached;
}

}  // namespace

std::string DeviceFingerprint::fingerprintJSON() {
    const StaticFacts facts = staticFacts();
    platform::Value json = platform::Value::object();
    json["bootTimeInSec"] = facts.bootTimeInSec;
    json["countryCode"] = countryCode();
    json["language"] = language();
    json["nameDigest"] = nameDigest();
    json["systemVersion"] = facts.systemVersion;
    json["machine"] = facts.machine;
    json["carrierInfo"] = carrierName().value_or("unknown");
    json["memory"] = facts.memory;
    json["disk"] = facts.disk;
    json["sysFileTime"] = facts.sysFileTime;
    json["model"] = facts.model;
    json["timeZone"] = timeZone();
    json["mntId"] = facts.mntId;
    json["deviceInitTime"] = facts.deviceInitTime;
    // Device facts come from outside (a product name, the mount table, a carrier name) and need not be valid
    // UTF-8: invalid bytes are replaced rather than thrown on, since this runs for every request.
    return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace corvane
