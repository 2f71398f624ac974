#include "sdk/net/country_list_source.h"

namespace corvane {

// LANGUAGE-MANAGER HOOK: answers LanguageManager::shared().countryCodeList() once the localization subsystem is
// available; it alone reads the resource bundle.
platform::Value bundledCountryCodeList() { return platform::Value(); }

}  // namespace corvane
