// Tracking authorization and the advertising identifier: the stand-in for the system's tracking prompt and
// the advertising-id manager. The device subsystem asks for authorization on every identifier read and takes
// the advertising identifier only once the answer is "authorized".
//
// Scripted through the device profile key "tracking":
//   {"status": "undetermined" | "authorized" | "denied" | "restricted"   (before any prompt; default
//   undetermined)
//    "answer": "authorized" | "denied"                                     (what the player taps; default
//    denied) "promptDelay": seconds                                                (how long the prompt
//    stays; default 1) "advertisingIdentifier": "UUID"}                                      (default:
//    derived from the machine id)
// or by a test that installs its own TrackingAuthorization.
#pragma once

#include "platform/foundation/run_loop.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class TrackingAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class TrackingAuthorization {
  public:
    using Completion = std::function<void(TrackingAuthorizationStatus)>;

    virtual ~TrackingAuthorization() = default;

    virtual TrackingAuthorizationStatus trackingAuthorizationStatus() = 0;
    // Shows the prompt while the status is undetermined; the completion runs on a queue of the stand-in's
    // own, never on the caller's stack.
    virtual void requestTrackingAuthorization(Completion completion) = 0;
    // The advertising identifier as UUID text; the all-zero identifier while tracking is not authorized on a
    // system that asks for it (14 and later).
    virtual std::string advertisingIdentifier() = 0;

    // The installed stand-in (the profile-scripted one unless a test installed another).
    static std::shared_ptr<TrackingAuthorization> current();
    static void install(std::shared_ptr<TrackingAuthorization> stand_in);  // null restores the default
};

// The identifier of a device that gives none.
inline constexpr const char* kAllZeroUUID = "00000000-0000-0000-0000-000000000000";

}  // namespace platform
