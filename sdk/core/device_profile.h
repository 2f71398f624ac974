// DeviceProfile: a 36-character UUID-shaped hash of the device's hardware, system and locale facts. The
// device id falls back to it when no advertising identifier is available (DeviceInfo), and it is then kept in
// the keychain. The first 16 hex digits follow the system and hardware, the last 16 the boot epoch, locale
// and name, so a locale change moves only the second half.
#pragma once

#include <string>

namespace corvane {

class DeviceProfile {
  public:
    static std::string deviceProfileHash();

    // The two texts the hash digests (exposed for the tests of its halves and for diagnostics).
    static std::string firstText();
    static std::string secondText();
};

}  // namespace corvane
