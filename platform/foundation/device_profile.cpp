/*
 * Builds the device profile on demand by merging system defaults, the main bundle's
 * CorvaneDeviceProfile key, a JSON file named by CORVANE_DEVICE_PROFILE and test overrides, later
 * sources replacing earlier ones key by key at the top level. The result is held as a shared,
 * immutable snapshot in process-wide state guarded by one mutex. override, reload and reset drop
 * the snapshot and bump the generation, so the next reader rebuilds it. Each accessor reads one
 * key from a snapshot and falls back to a fixed default when no usable value is there.
 */
#include "platform/foundation/device_profile.h"

#include "platform/foundation/app_sandbox.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

struct ProfileState {
    std::mutex mutex;
    bool built = false;
    Value overrides = Value::object();
    std::shared_ptr<const Value> merged;
    // Starts at 1 and only grows.
    std::uint64_t generation = 1;
};

ProfileState& state() {
    // Allocated once and never deleted, so the state is never destroyed at exit.
    static ProfileState* instance = new ProfileState();
    return *instance;
}

// "ko_KR.UTF-8" -> ("ko-KR", "KR")
void languageFromEnvironment(Value& profile) {
    // LC_ALL takes precedence over LANG. The codeset after the dot is dropped, and C or POSIX
    // leave the defaults. Example: LANG=de gives languages [de] and leaves localeCountry at US.
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::string text = (lang && *lang) ? lang : "";
    text = text.substr(0, text.find('.'));
    if (text.empty() || text == "C" || text == "POSIX") return;
    std::string language = text;
    std::string country;
    if (auto sep = text.find('_'); sep != std::string::npos) {
        language = text.substr(0, sep) + "-" + text.substr(sep + 1);
        country = text.substr(sep + 1);
    }
    profile["preferredLanguages"] = Value::array({language});
    if (!country.empty()) profile["localeCountry"] = country;
}

Value systemDefaults() {
    Value profile = {
        {"systemVersion", "16.4"}, {"preferredLanguages", Value::array({"en-US"})},
        {"localeCountry", "US"},   {"screen", {{"width", 414}, {"height", 896}}},
        {"idiom", "phone"},        {"deviceName", "Corvane Phone"},
    };
    struct utsname names {};
    // If uname fails the key stays absent, and machine() answers x86_64.
    if (uname(&names) == 0) profile["machine"] = names.machine;
    languageFromEnvironment(profile);
    return profile;
}

void mergeInto(Value& target, const Value& keys) {
    if (!keys.is_object()) return;
    // Replaces top-level keys only, so a nested dictionary is replaced whole. Example: an override
    // of {screen: {width: 768}} leaves no height, and screenBounds falls back to 896 for it.
    for (const auto& [key, value] : keys.items()) target[key] = value;
}

std::shared_ptr<const Value> mergedProfile() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The state mutex is held while Bundle::mainBundle and readFile run. The profile file obeys
    // readFile's size limit, and a file that is missing, refused or not valid JSON is skipped.
    if (!s.merged) {
        Value profile = systemDefaults();
        mergeInto(profile, Bundle::mainBundle()->objectForInfoDictionaryKey("CorvaneDeviceProfile"));
        if (const char* file = std::getenv("CORVANE_DEVICE_PROFILE"); file && *file) {
            if (auto text = AppSandbox::readFile(file)) {
                if (auto parsed = parseJSON(*text)) mergeInto(profile, *parsed);
            }
        }
        mergeInto(profile, s.overrides);
        // Readers holding an older snapshot keep it after a later reset.
        s.merged = std::make_shared<const Value>(std::move(profile));
    }
    return s.merged;
}

}  // namespace

Value DeviceProfile::current() {
    return *mergedProfile();
}

std::shared_ptr<const Value> DeviceProfile::snapshot() {
    return mergedProfile();
}

void DeviceProfile::override(const Value& keys) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    mergeInto(s.overrides, keys);
    // Overrides accumulate across calls, and the next reader rebuilds from every source with them
    // on top.
    s.merged.reset();
    ++s.generation;
}

void DeviceProfile::reload() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.merged.reset();
    ++s.generation;
}

void DeviceProfile::reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides = Value::object();
    s.merged.reset();
    ++s.generation;
}

std::uint64_t DeviceProfile::generation() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

std::string DeviceProfile::systemVersion() {
    return nonEmptyText(field(*mergedProfile(), "systemVersion")).value_or("16.4");
}

std::string DeviceProfile::machine() {
    return nonEmptyText(field(*mergedProfile(), "machine")).value_or("x86_64");
}

std::vector<std::string> DeviceProfile::preferredLanguages() {
    std::vector<std::string> languages;
    const Value& list = field(*mergedProfile(), "preferredLanguages");
    if (list.is_array()) {
        for (const auto& item : list) {
            if (auto text = nonEmptyText(item)) languages.push_back(*text);
        }
    }
    return languages;
}

std::string DeviceProfile::localeCountry() {
    return nonEmptyText(field(*mergedProfile(), "localeCountry")).value_or("");
}

ScreenBounds DeviceProfile::screenBounds() {
    auto profile = mergedProfile();
    const Value& screen = field(*profile, "screen");
    // Width and height fall back to 414 and 896 separately.
    return {doubleValue(field(screen, "width")).value_or(414),
            doubleValue(field(screen, "height")).value_or(896)};
}

bool DeviceProfile::isPad() {
    // Any idiom other than exactly "pad", a missing one included, counts as a phone.
    return field(*mergedProfile(), "idiom") == "pad";
}

std::string DeviceProfile::deviceName() {
    return nonEmptyText(field(*mergedProfile(), "deviceName")).value_or("");
}

bool DeviceProfile::systemVersionAtLeast(int major, int minor) {
    // Compares numbers, not text: "16.10" is at least (16, 4). A missing minor counts as 0, and
    // the major decides first, so "17.0" passes (16, 9). Text that does not start with a number
    // leaves both parts at 0.
    std::istringstream in(systemVersion());
    int have[2] = {0, 0};
    char dot = 0;
    in >> have[0];
    if (in >> dot && dot == '.') in >> have[1];
    return have[0] != major ? have[0] > major : have[1] >= minor;
}

}  // namespace platform
