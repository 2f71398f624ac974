#include "sdk/device/activation_service.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/core/errors.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/event_tracker.h"
#include "sdk/net/api_client.h"

namespace corvane {

namespace {

constexpr const char* kSDKInitDefaultsKey = "isSDKInit";

platform::Value activationFields() {
    bool activatedBefore = platform::UserDefaults::standard().boolForKey(kSDKInitDefaultsKey);
    return platform::Value{{"actived", activatedBefore ? "1" : "0"}};
}

// The configuration is saved before the events, so the events are mapped by this very answer.
void recordActivation(const platform::Value& config) {
    KeychainStore::saveObject(kConfigInforKey, config);
    EventTracker::reportEvent("ad_sdkact-ad");
    EventTracker::reportEvent("ad_sdkact_only-ad");
    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool(kSDKInitDefaultsKey, true);
    defaults.synchronize();
    SDKContext::shared().isSDKInitSuccess = true;
}

Error& latestFailure() {
    static Error failure;
    return failure;
}

}  // namespace

const Error& ActivationService::lastFailure() {
    return latestFailure();
}

void ActivationService::activate(Completion completion) {
    activate(std::move(completion), 1);
}

void ActivationService::activate(Completion completion, int requestNumber) {
    APIClient::requestActivationExplained(
        activationFields(), [completion = std::move(completion), requestNumber](
                                bool success, const platform::Value& result, const Error& error) {
            // Only a configuration with entries is one: a "success" without it is a failed attempt like any
            // other, so that a good stored configuration is never replaced by an empty or foreign one.
            if (success && result.is_object() && !result.empty()) {
                latestFailure() = Error();
                recordActivation(result);
                completion(result);
                return;
            }
            latestFailure() = success ? errors::make(ErrorCode::NoConfiguration) : error;
            if (requestNumber < kMaxAttempts) {
                platform::dispatchAfter(
                    platform::seconds(kRetryDelaySeconds), platform::Queue::mainQueue(),
                    [completion, requestNumber] { activate(completion, requestNumber + 1); });
                return;
            }
            completion(platform::Value::object());
        });
}

void ActivationService::loadCountries() {
    APIClient::requestCountryList([](bool success, const platform::Value& result, int, const std::string&) {
        if (storeCountryList(success, result)) SDKContext::shared().isCountrySuccess = true;
    });
}

bool ActivationService::storeCountryList(bool success, const platform::Value& result) {
    // The list is an array; anything else would replace a good stored list with one that reads as missing.
    // Its entries are kept as sent: the forms skip the ones they cannot show.
    if (!success || !result.is_array()) return false;
    KeychainStore::saveObject(kCountryCodeKey, result);
    return true;
}

}  // namespace corvane
