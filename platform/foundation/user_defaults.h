// User defaults: small settings kept as an XML property list at Library/Preferences/<bundle id>.plist in the
// app sandbox. Every change is written through atomically, so a value survives a crash right after it was
// set.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace platform {

class UserDefaults {
  public:
    static UserDefaults& standard();

    // The stored value, or null when missing.
    Value objectForKey(const std::string& key);
    // The text stored under the key, absent when missing or not a text.
    std::optional<std::string> stringForKey(const std::string& key);
    bool boolForKey(const std::string& key);

    void setObject(const std::string& key, const Value& value);
    void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
    void removeObject(const std::string& key);

    // Re-reads the file (another writer may have changed it); answers whether the store is readable.
    bool synchronize();

    // The file path of the store.
    std::string filePath() const;

  private:
    UserDefaults() = default;
};

}  // namespace platform
