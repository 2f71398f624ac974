/*
 * Keeps the standard defaults as one in-memory dictionary loaded from a property-list file whose
 * path comes from the bundle identifier and the sandbox's Library folder. Every accessor takes the
 * store mutex and goes through valuesLocked, which reloads whenever that path differs from the one
 * last loaded; each change then rewrites the whole file.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"

#include <mutex>

namespace platform {

namespace {

struct Store {
    std::mutex mutex;
    std::string loadedPath;  // the file the values came from; a new home means a new file
    Value values = Value::object();
};

Store& store() {
    static Store* instance = new Store();
    return *instance;
}

std::string storePath() {
    // With no non-empty CFBundleIdentifier the file is named app.plist.
    auto id = nonEmptyText(Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    return AppSandbox::libraryPath() + "/Preferences/" + id.value_or("app") + ".plist";
}

void loadLocked(Store& s, const std::string& path) {
    auto parsed = readOwnPropertyListFile(path);
    // A missing or unreadable file, or one whose top level is not a dictionary, gives an empty
    // dictionary rather than an error.
    s.values = (parsed && parsed->is_object()) ? *parsed : Value::object();
    s.loadedPath = path;
}

// The values of the current file, reloading when the app sandbox moved.
Value& valuesLocked(Store& s) {
    std::string path = storePath();
    if (path != s.loadedPath) loadLocked(s, path);
    return s.values;
}

void saveLocked(Store& s) {
    // The Preferences directory is created before each write, so a fresh sandbox needs no setup
    // step.
    AppSandbox::createDirectory(AppSandbox::libraryPath() + "/Preferences");
    AppSandbox::writeFileAtomically(s.loadedPath, xmlPropertyList(s.values), 0600);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

Value UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard lock(store().mutex);
    return field(valuesLocked(store()), key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    Value value = objectForKey(key);
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) {
    return boolValue(objectForKey(key)).value_or(false);
}

void UserDefaults::setObject(const std::string& key, const Value& value) {
    // Storing null removes the key, so objectForKey then answers null just as for a key never set.
    if (value.is_null()) {
        removeObject(key);
        return;
    }
    std::lock_guard lock(store().mutex);
    valuesLocked(store())[key] = value;
    saveLocked(store());
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(store().mutex);
    Value& values = valuesLocked(store());
    // Only erasing a key that was present rewrites the file.
    if (values.erase(key) > 0) saveLocked(store());
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(store().mutex);
    // Reloads whether or not the path changed, replacing the in-memory values with the file's.
    loadLocked(store(), storePath());
    return true;
}

std::string UserDefaults::filePath() const {
    return storePath();
}

}  // namespace platform
