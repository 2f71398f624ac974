// The resource bundle's country list, as the SDK utilities' fall-back when the server's list is missing.
#pragma once

#include "platform/foundation/values.h"

namespace corvane {

// The "data" array of the bundle's "country-code.json"; null when it cannot be read.
platform::Value bundledCountryCodeList();

}  // namespace corvane
