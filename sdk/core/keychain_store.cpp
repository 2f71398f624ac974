#include "sdk/core/keychain_store.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/system_log.h"
#include "sdk/core/sdk_settings.h"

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
    // One replacement, not a removal and then an addition: a crash or a failed write in between would lose
    // the record for good (a guest account cannot be recovered without its "UserInfor").
    kc::Attributes item = itemQuery(key);
    item.valueData = platform::KeyedArchive::archive(object);
    if (item.valueData->empty()) {
        // Refused by the archive (nested too deep): the record stays as it was rather than becoming
        // unreadable.
        platform::systemLog("KeychainStore: " + key + " not saved, the object cannot be archived");
        return;
    }
    if (item.valueData->size() > settings::maxAnswerBytes()) {
        // Records are answers of the server: one larger than the answer limit is refused like that answer.
        platform::systemLog("KeychainStore: " + key + " not saved, " +
                            std::to_string(item.valueData->size()) + " bytes is over the limit");
        return;
    }
    kc::replace(item);
}

std::optional<platform::ArchivedObject> KeychainStore::loadObject(const std::string& key) {
    platform::Bytes data;
    if (kc::copyMatching(itemQuery(key), &data) != kc::errSecSuccess) return std::nullopt;
    return platform::KeyedArchive::unarchive(data);
}

void KeychainStore::removeObject(const std::string& key) {
    kc::remove(itemQuery(key));
}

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

std::optional<Value> KeychainStore::loadDictionary(const std::string& key) {
    return loadValue(key, true);
}
std::optional<Value> KeychainStore::loadArray(const std::string& key) {
    return loadValue(key, false);
}

Value loadConfigInfor() {
    return KeychainStore::loadDictionary(kConfigInforKey).value_or(Value::object());
}
Value loadUserInfor() {
    return KeychainStore::loadDictionary(kUserInforKey).value_or(Value::object());
}
bool hasConfigInfor() {
    return platform::hasEntries(loadConfigInfor());
}

std::string SandboxPaths::preferencesFolderPath() {
    auto id =
        platform::textForm(platform::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    std::string path = platform::AppSandbox::libraryPath() + "/Preferences/" + id;
    ensureDirectory(path);
    return path;
}

bool SandboxPaths::ensureDirectory(const std::string& path) {
    if (platform::AppSandbox::isDirectory(path)) return true;
    return platform::AppSandbox::createDirectory(path);
}

}  // namespace corvane
