// KeychainStore: the single gateway to the SDK's keychain records ("ConfigInfor", "UserInfor", "CountryCode",
// "Facebook", and the device-id item of the device subsystem). Records are read afresh on every use; there is
// no in-memory copy, so a write is seen by the next read anywhere and a removal disappears for every reader
// at once.
#pragma once

#include "platform/foundation/keyed_archive.h"
#include "platform/security/keychain.h"

#include <optional>
#include <string>

namespace corvane {

using platform::Value;

class KeychainStore {
  public:
    // The attribute set of a record's item: generic password, service and account both the key, accessible
    // after first unlock. No data.
    static platform::keychain::Attributes itemQuery(const std::string& key);

    // Stores the object under the key, replacing whatever was there. Failures are not reported. An object
    // that cannot be archived, or whose archive is over the answer limit (settings::maxAnswerBytes), is not
    // stored: the old record stays, with a log line.
    static void saveObject(const std::string& key, const platform::ArchivedObject& object);

    // The unarchived object, or nothing when there is no item or its bytes do not unarchive.
    static std::optional<platform::ArchivedObject> loadObject(const std::string& key);

    // Deletes the item; deleting a missing item is harmless.
    static void removeObject(const std::string& key);

    // Conveniences for the plain-value records: the stored value when it is a dictionary (or an array), else
    // nothing. A record of another shape reads as missing.
    static std::optional<Value> loadDictionary(const std::string& key);
    static std::optional<Value> loadArray(const std::string& key);
};

// The record keys.
inline constexpr const char* kConfigInforKey = "ConfigInfor";
inline constexpr const char* kUserInforKey = "UserInfor";
inline constexpr const char* kCountryCodeKey = "CountryCode";
inline constexpr const char* kFacebookKey = "Facebook";

// The two records most readers want, as dictionaries (empty when missing or of another shape).
Value loadConfigInfor();
Value loadUserInfor();
// A present ConfigInfor with at least one entry: the proof that activation succeeded once.
bool hasConfigInfor();

class SandboxPaths {
  public:
    // <Library>/Preferences/<bundle identifier>; the folder exists when the call returns (or creating it
    // failed).
    static std::string preferencesFolderPath();
    // True when the folder existed or was created.
    static bool ensureDirectory(const std::string& path);
};

}  // namespace corvane
