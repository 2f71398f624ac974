#include "sdk/core/device_info.h"

#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/attribution_token.h"
#include "platform/services/device_facts.h"
#include "platform/services/tracking_authorization.h"
#include "sdk/core/device_fingerprint.h"
#include "sdk/core/device_profile.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"

#include <mutex>

namespace corvane {

namespace {

using platform::TrackingAuthorization;
using platform::TrackingAuthorizationStatus;
using platform::UserDefaults;

// Where one read's authorization answer lands. The answer comes on the tracking queue, possibly after the
// read returned, so the slot is shared and guarded; the read only peeks and never waits.
class ResultSlot {
  public:
    void set(std::string value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<std::string> peek() {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    std::mutex mutex_;
    std::optional<std::string> value_;
};

bool asksForTracking() {
    return platform::DeviceProfile::systemVersionAtLeast(14);
}

// The identifier can be read at once when no answer is awaited: before 14, or once the player has allowed
// tracking (asking again would answer later, after the read has settled on zeros).
bool readsIdentifierAtOnce(TrackingAuthorization& tracking) {
    return !asksForTracking() ||
           tracking.trackingAuthorizationStatus() == TrackingAuthorizationStatus::Authorized;
}

std::string identifierFor(TrackingAuthorizationStatus status, TrackingAuthorization& tracking) {
    return status == TrackingAuthorizationStatus::Authorized ? tracking.advertisingIdentifier()
                                                             : DeviceInfo::allZeroIdentifier;
}

void storeIDFADefault(const std::string& idfa) {
    UserDefaults::standard().setObject(DeviceInfo::kIDFADefaultsKey, idfa);
    UserDefaults::standard().synchronize();
}

// Asks for tracking and, whenever the answer comes, remembers the identifier under "IDFA". The defaults
// belong to the main thread, so the answer hops there to write them. Returns what has been delivered by now,
// if anything.
std::optional<std::string> requestIdentifierRemembering() {
    auto tracking = TrackingAuthorization::current();
    if (readsIdentifierAtOnce(*tracking)) {
        std::string idfa = tracking->advertisingIdentifier();
        storeIDFADefault(idfa);
        return idfa;
    }
    auto slot = std::make_shared<ResultSlot>();
    tracking->requestTrackingAuthorization([slot, tracking](TrackingAuthorizationStatus status) {
        std::string idfa = identifierFor(status, *tracking);
        slot->set(idfa);
        platform::dispatchAsyncMain([idfa] { storeIDFADefault(idfa); });
    });
    return slot->peek();
}

std::optional<std::string> storedDeviceId() {
    auto stored = KeychainStore::loadObject(DeviceInfo::kDeviceIdKey);
    if (!stored) return std::nullopt;
    const auto* value = std::get_if<platform::Value>(&*stored);
    if (!value) return std::nullopt;
    return platform::nonEmptyText(*value);
}

bool isUsableIdentifier(const std::optional<std::string>& idfa) {
    return idfa && !idfa->empty() && idfa->find(DeviceInfo::allZeroIdentifier) == std::string::npos;
}

std::string savedDeviceId(const std::string& id) {
    KeychainStore::saveObject(DeviceInfo::kDeviceIdKey, platform::Value(id));
    return id;
}

void putIfPresent(platform::Value& dict, const char* key, const std::optional<std::string>& value) {
    if (value) dict[key] = *value;
}

}  // namespace

std::string DeviceInfo::IDFA() {
    auto tracking = TrackingAuthorization::current();
    if (readsIdentifierAtOnce(*tracking)) {
        std::string idfa = tracking->advertisingIdentifier();
        return idfa.empty() ? allZeroIdentifier : idfa;
    }
    auto slot = std::make_shared<ResultSlot>();
    tracking->requestTrackingAuthorization([slot, tracking](TrackingAuthorizationStatus status) {
        slot->set(identifierFor(status, *tracking));
    });
    auto delivered = slot->peek();
    return delivered && !delivered->empty() ? *delivered : allZeroIdentifier;
}

std::string DeviceInfo::devid() {
    if (auto stored = storedDeviceId()) return *stored;
    auto idfa = requestIdentifierRemembering();
    if (isUsableIdentifier(idfa)) return *idfa;
    return savedDeviceId(DeviceProfile::deviceProfileHash());
}

std::string DeviceInfo::attributionToken() {
    if (!platform::DeviceProfile::systemVersionAtLeast(14, 3)) return "";
    std::string token = platform::AttributionTokenSource::current()->attributionToken().value_or("");
    platform::systemLog("LogAds:Adserces,Token:" + token);
    return token;
}

std::string DeviceInfo::caid() {
    return DeviceFingerprint::fingerprintJSON();
}

std::optional<std::string> DeviceInfo::os_language() {
    return SDKContext::shared().os_language();
}
std::optional<std::string> DeviceInfo::os_country() {
    return SDKContext::shared().os_country();
}
std::string DeviceInfo::os_screenResolution() {
    return SDKContext::shared().os_screenResolution();
}
std::optional<std::string> DeviceInfo::os_version() {
    return SDKContext::shared().os_version();
}
std::optional<std::string> DeviceInfo::os_exmodel() {
    return SDKContext::shared().os_exmodel();
}
std::optional<std::string> DeviceInfo::bundle_id() {
    return SDKContext::shared().bundle_id();
}
std::optional<std::string> DeviceInfo::versioncode() {
    return SDKContext::shared().versioncode();
}
std::string DeviceInfo::timeStamp() {
    return SDKContext::shared().timeStamp();
}
std::string DeviceInfo::fcmToken() {
    return SDKContext::shared().fcmToken();
}
std::string DeviceInfo::identifierForVendor() {
    return platform::DeviceFacts::current()->identifierForVendor();
}

platform::Value DeviceInfo::reportParameters() {
    auto& defaults = UserDefaults::standard();
    std::optional<std::string> idfa = defaults.stringForKey(kIDFADefaultsKey);
    if (!idfa || idfa->empty()) idfa = requestIdentifierRemembering();
    if (!idfa || idfa->empty()) idfa = allZeroIdentifier;

    std::optional<std::string> devid = storedDeviceId();
    if (!devid) {
        devid = requestIdentifierRemembering();
        if (!isUsableIdentifier(devid)) {
            // The dictionary's own identifier stands in when it is a real one; an all-zero one would give
            // every device without tracking the same id, so the device-profile hash stands in then, as for
            // devid().
            devid = savedDeviceId(isUsableIdentifier(idfa) ? *idfa : DeviceProfile::deviceProfileHash());
        }
    }

    platform::Value params = platform::Value::object();
    putIfPresent(params, "gameid", defaults.stringForKey("Game_ID"));
    params["brand"] = "iPhone";
    params["cpyid"] = "1";
    putIfPresent(params, "lang", os_language());
    putIfPresent(params, "country", os_country());
    params["screenResolution"] = os_screenResolution();
    params["sdkver"] = "1.0";
    params["devid"] = *devid;
    putIfPresent(params, "pkgbnd", bundle_id());
    params["idfa"] = *idfa;
    params["os"] = "1";
    putIfPresent(params, "osver", os_version());
    putIfPresent(params, "exmodel", os_exmodel());
    params["creqtime"] = timeStamp();
    params["dtorid"] = "3";
    params["idfv"] = identifierForVendor();
    putIfPresent(params, "pkgid", defaults.stringForKey("Pkg_ID"));
    params["caid"] = caid();
    putIfPresent(params, "versioncode", versioncode());
    params["attributiontoken"] = attributionToken();
    return params;
}

}  // namespace corvane
