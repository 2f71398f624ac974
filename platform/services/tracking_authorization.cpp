/*
 * Answers the app-tracking permission from the profile's "tracking" section and simulates the
 * system prompt. TrackingAuthorization::current lazily creates the profile-driven object unless
 * install supplied another. Until answered, the status is re-read from "status"; requests queue
 * their completions, at most one prompt is shown after "promptDelay" seconds, and answerPrompt
 * fixes the answer for the process and runs every queued completion.
 */
#include "platform/services/tracking_authorization.h"

#include "platform/foundation/device_profile.h"
#include "platform/services/service_support.h"

#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace {

using services_support::profileValue;

// Unknown or missing text gives no status, so each caller picks its own default.
std::optional<TrackingAuthorizationStatus> statusNamed(const Value& v) {
    auto text = nonEmptyText(v);
    if (!text) return std::nullopt;
    if (*text == "authorized") return TrackingAuthorizationStatus::Authorized;
    if (*text == "denied") return TrackingAuthorizationStatus::Denied;
    if (*text == "restricted") return TrackingAuthorizationStatus::Restricted;
    if (*text == "undetermined") return TrackingAuthorizationStatus::NotDetermined;
    return std::nullopt;
}

// The profile-scripted prompt. Once the player has answered, the answer stands for the rest of the process,
// as the system remembers it.
class ProfileTrackingAuthorization : public TrackingAuthorization,
                                     public std::enable_shared_from_this<ProfileTrackingAuthorization> {
  public:
    TrackingAuthorizationStatus trackingAuthorizationStatus() override {
        std::lock_guard lock(mutex_);
        return statusLocked();
    }

    void requestTrackingAuthorization(Completion completion) override {
        std::unique_lock lock(mutex_);
        auto status = statusLocked();
        // A determined status, scripted or answered, is reported on the tracking queue without a
        // prompt and is not stored.
        if (status != TrackingAuthorizationStatus::NotDetermined) {
            lock.unlock();
            queue()->async([completion = std::move(completion), status] { completion(status); });
            return;
        }
        pending_.push_back(std::move(completion));
        // Requests made while the prompt is up only wait for the same answer.
        if (promptShowing_) return;
        promptShowing_ = true;
        lock.unlock();
        double delay = services_support::secondsIn(profileValue("tracking"), "promptDelay", 1.0);
        // The prompt's delay runs on the main loop's clock, so virtual time drives it; the answer itself
        // comes on the tracking queue, as the system's does.
        dispatchAfter(seconds(delay), queue(), [self = shared_from_this()] { self->answerPrompt(); });
    }

    std::string advertisingIdentifier() override {
        bool asks = DeviceProfile::systemVersionAtLeast(14);
        // From system version 14 on, anything short of Authorized yields kAllZeroUUID; older
        // versions skip the check.
        if (asks && trackingAuthorizationStatus() != TrackingAuthorizationStatus::Authorized)
            return kAllZeroUUID;
        Value section = profileValue("tracking");
        if (auto id = nonEmptyText(field(section, "advertisingIdentifier"))) return *id;
        return services_support::derivedUUID("advertising:" + services_support::machineIdentity());
    }

  private:
    TrackingAuthorizationStatus statusLocked() {
        if (answered_) return *answered_;
        auto scripted = statusNamed(field(profileValue("tracking"), "status"));
        return scripted.value_or(TrackingAuthorizationStatus::NotDetermined);
    }

    void answerPrompt() {
        auto answer = statusNamed(field(profileValue("tracking"), "answer"));
        // An unscripted or "undetermined" answer becomes Denied, so the prompt ends with a
        // decision.
        if (!answer || *answer == TrackingAuthorizationStatus::NotDetermined) {
            answer = TrackingAuthorizationStatus::Denied;
        }
        std::vector<Completion> waiting;
        {
            std::lock_guard lock(mutex_);
            answered_ = *answer;
            promptShowing_ = false;
            waiting.swap(pending_);
        }
        // Completions run after the lock is released, so they may call back into this object.
        for (const auto& completion : waiting) completion(*answer);
    }

    static const std::shared_ptr<Queue>& queue() {
        static const std::shared_ptr<Queue> q = Queue::create("com.corvane.tracking", false);
        return q;
    }

    std::mutex mutex_;
    std::optional<TrackingAuthorizationStatus> answered_;
    bool promptShowing_ = false;
    std::vector<Completion> pending_;
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TrackingAuthorization>& installed() {
    static std::shared_ptr<TrackingAuthorization> p;
    return p;
}

}  // namespace

std::shared_ptr<TrackingAuthorization> TrackingAuthorization::current() {
    std::lock_guard lock(installMutex());
    // Created on first use; after install(nullptr) the next call creates a fresh object with no
    // remembered answer.
    if (!installed()) installed() = std::make_shared<ProfileTrackingAuthorization>();
    return installed();
}

void TrackingAuthorization::install(std::shared_ptr<TrackingAuthorization> stand_in) {
    std::lock_guard lock(installMutex());
    installed() = std::move(stand_in);
}

}  // namespace platform
