/*
 * Reads one section of the device profile, parses seconds values and derives stable machine
 * identifiers.
 */
#include "platform/services/service_support.h"

#include "platform/foundation/device_profile.h"
#include "platform/security/crypto.h"

#include <fstream>
#include <mutex>

namespace platform::services_support {

namespace {
std::mutex& profileMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

Value profileValue(std::string_view key) {
    // Serializes snapshot reads across the service queues that call this.
    std::lock_guard lock(profileMutex());
    // Only the one section is copied: the stand-ins read it for every request.
    return field(*DeviceProfile::snapshot(), key);
}

double secondsIn(const Value& section, std::string_view key, double fallback) {
    auto v = doubleValue(field(section, key));
    return v ? *v : fallback;
}

std::string machineIdentity() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    // Only the first line is used; a missing, unreadable or empty file falls back to fixed text.
    if (in && std::getline(in, id) && !id.empty()) return id;
    return "corvane-device";
}

std::string derivedUUID(std::string_view seed) {
    // The 32 hex digits of the MD5 digest are split 8-4-4-4-12.
    std::string hex = crypto::hexUpper(crypto::md5(seed));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

}  // namespace platform::services_support
