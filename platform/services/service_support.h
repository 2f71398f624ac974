// Small helpers shared by the service stand-ins of this folder: reading their section of the device profile
// and deriving stable identifiers for facts a Linux machine does not have.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::services_support {

// A copy of one key of the device profile (null when missing). A copy, because service queues read it while
// the main thread may merge new keys.
Value profileValue(std::string_view key);

// A seconds value of the profile section (number or numeric text), else the fallback.
double secondsIn(const Value& section, std::string_view key, double fallback);

// The machine's own identity (/etc/machine-id), or a fixed text when the machine has none.
std::string machineIdentity();

// A UUID-shaped uppercase text derived from a seed, the same for the same seed.
std::string derivedUUID(std::string_view seed);

}  // namespace platform::services_support
