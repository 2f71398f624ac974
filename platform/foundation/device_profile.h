// The device profile: the facts about the device that the SDK reads (system version, machine, languages,
// locale, screen, idiom, device name...). Where Linux has a source (uname, the environment's locale) it is
// used; the rest comes from a profile: the app's Info.plist key "CorvaneDeviceProfile", a JSON file named by
// the environment variable CORVANE_DEVICE_PROFILE, or a test's override, later sources winning key by key.
//
// The profile is a dictionary so that the platform's service stand-ins (carrier, tracking, sign-in kits) can
// keep their scripted facts in it under keys of their own.
#pragma once

#include "platform/foundation/values.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ScreenBounds {
    double width = 0;
    double height = 0;
};

class DeviceProfile {
  public:
    // The merged profile, built on first use.
    static Value current();
    // The same without a copy: the profile as it is now, kept alive for the holder (a later change builds a
    // new one). For readers that need one key or two, often.
    static std::shared_ptr<const Value> snapshot();

    // Merges keys into the profile (a test or the demo's command line). Applies on top of all other sources.
    static void override(const Value& keys);
    // Re-reads the sources (the app's Info.plist may have changed), keeping overrides.
    static void reload();
    // Forgets overrides too: a fresh device.
    static void reset();

    // Changes whenever override, reload or reset changed the profile. A device's facts do not change while an
    // app runs, so readers may keep what they derived from the profile for as long as the generation stays
    // the same.
    static std::uint64_t generation();

    static std::string systemVersion();                    // "systemVersion", e.g. "16.4"
    static std::string machine();                          // uname's machine field, or "machine"
    static std::vector<std::string> preferredLanguages();  // "preferredLanguages", e.g. ["ko-KR", "en-US"]
    static std::string localeCountry();                    // "localeCountry", e.g. "KR"
    static ScreenBounds screenBounds();  // "screen": {"width", "height"} in points, portrait
    static bool isPad();                 // "idiom": "pad" or "phone"
    static std::string deviceName();     // "deviceName"
    // The system version compared as numbers: systemVersionAtLeast(14, 3).
    static bool systemVersionAtLeast(int major, int minor = 0);
};

}  // namespace platform
