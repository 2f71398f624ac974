// ActivationService: the SDK's activation and the country list. Activation announces the device to the
// server's package-detail endpoint and receives the server configuration ("ConfigInfor") that drives
// addresses, event mapping, popups and share content for the rest of the run; it retries on its own. The
// entry's initSDK and the manager's login (while the SDK is not yet initialised) start both.
#pragma once

#include "Corvane/Error.h"
#include "platform/foundation/values.h"

#include <functional>

namespace corvane {

class ActivationService {
  public:
    // Receives the server's configuration, or an empty dictionary when every attempt failed. Called exactly
    // once per chain of attempts, on the main thread.
    using Completion = std::function<void(const platform::Value& config)>;

    static constexpr int kMaxAttempts = 10;
    static constexpr double kRetryDelaySeconds = 0.05;

    static void activate(Completion completion);
    // One attempt; requestNumber counts attempts from 1.
    static void activate(Completion completion, int requestNumber);

    // Why the latest chain of attempts failed, as its last attempt failed (None after a success): what the
    // game's init handler is told.
    static const Error& lastFailure();

    // Fetches the dialling-code list into the "CountryCode" record; reports nothing to its caller.
    static void loadCountries();
    // Keeps the list of a country-list answer as the "CountryCode" record; false (and the stored list kept)
    // when the answer was no success or its "result" is no list.
    static bool storeCountryList(bool success, const platform::Value& result);
};

}  // namespace corvane
