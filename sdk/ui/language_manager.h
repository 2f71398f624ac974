// LanguageManager: every text the SDK shows and every picture on its panels. Texts are looked up by key (the
// Chinese phrases the SDK's code uses) in the language table of VeskelImage.bundle; pictures are decrypted
// from the bundle once and kept in the app's Documents folder afterwards. All of the SDK's panels, toasts and
// alerts go through it; nothing else reads the resource bundle. Main thread only.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/image.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LanguageManager {
  public:
    static LanguageManager& shared();

    // The text for a key in the player's language; absent when the key, the language or the table is missing.
    // The first call loads the table and picks the language; the language then stays for the whole process.
    static std::optional<std::string> localizedText(std::string_view key);

    // "zh-Hans", "zh-Hant", "ko" or "en" from the first of the system's preferred languages, asked afresh.
    static std::string systemLanguageCode();

    // A JSON resource by logical name ("LuLanguage.json", "country-code.json"): a copy in Documents wins over
    // the bundle; absent when unreadable, undecryptable, shorter than 6 bytes or not JSON.
    static std::optional<platform::Value> getTextsWithOldName(const std::string& name);

    // The "data" array of "country-code.json", read from the file on every call.
    static std::optional<platform::Value> countryCodeList();

    // A picture by logical name. Never null: the empty image when it cannot be had.
    static uikit::ImageRef resourceImageNamed(const std::string& name);

    // Logical name → stored file name of every file in the bundle; a fresh dictionary on every call.
    static platform::Value resourceFileTable();

    std::string currntLanguage;     // empty until the first lookup
    platform::Value languageDatas;  // the parsed language table; empty until the first lookup

    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

  private:
    LanguageManager() = default;
};

}  // namespace corvane
