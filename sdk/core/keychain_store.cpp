#include "sdk/core/keychain_store.h"

#include "platform/foundation/app_sandbox.h"

namespace corvane {

namespace kc = platform::keychain;

kc::Attributes KeychainStore::itemQuery(const std::string& key) {
    kc::Attributes query;
    query.itemClass = kc::ItemClass::GenericPassword;
    query.service = key;
    query.account = key;
    query.accessible = kc::kSecAttrAccessibleAfterFirstUnlock;
    return query;
}

void KeychainStore::saveObject(const std::string& key, const platform::ArchivedObject& object) {
    platform::Bytes archived = platform::KeyedArchive::archive(object);
    // An object the archive refuses (nested too deep) would be stored unreadable: keep the old record
    // instead.
    if (archived.empty()) return;
    kc::Attributes item = itemQuery(key);
    kc::remove(item);
    item.valueData = std::move(archived);
    kc::add(item);
}

std::optional<platform::ArchivedObject> KeychainStore::loadObject(const std::string& key) {
    platform::Bytes data;
    if (kc::copyMatching(itemQuery(key), &data) != kc::errSecSuccess) return std::nullopt;
    return platform::KeyedArchive::unarchive(data);
}

void KeychainStore::removeObject(const std::string& key) { kc::remove(itemQuery(key)); }

namespace {

std::optional<Value> loadValue(const std::string& key, bool wantObject) {
    auto object = KeychainStore::loadObject(key);
    if (!object) return std::nullopt;
    const auto* value = std::get_if<Value>(&*object);
    if (value == nullptr) return std::nullopt;
    if (wantObject ? !value->is_object() : !value->is_array()) return std::nullopt;
    return *value;
}

}  // namespace

std::optional<Value> KeychainStore::loadDictionary(const std::string& key) { return loadValue(key, true); }
std::optional<Value> KeychainStore::loadArray(const std::string& key) { return loadValue(key, false); }

Value loadConfigInfor() { return KeychainStore::loadDictionary(kConfigInforKey).value_or(Value::object()); }
Value loadUserInfor() { return KeychainStore::loadDictionary(kUserInforKey).value_or(Value::object()); }
bool hasConfigInfor() { return platform::hasEntries(loadConfigInfor()); }

std::string SandboxPaths::preferencesFolderPath() {
    auto id = platform::textForm(platform::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    std::string path = platform::AppSandbox::libraryPath() + "/Preferences/" + id;
    ensureDirectory(path);
    return path;
}

bool SandboxPaths::ensureDirectory(const std::string& path) {
    if (platform::AppSandbox::isDirectory(path)) return true;
    return platform::AppSandbox::createDirectory(path);
}

}  // namespace corvane
