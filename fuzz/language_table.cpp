// The language table and the country list as the SDK reads them from a copy in Documents (which wins over the
// bundle, so anything that can write the app's files decides their content). The first byte picks the file.
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/values.h"
#include "sdk/ui/language_manager.h"
#include "support/fuzz_app.h"

#include <cstdlib>

namespace {

void readLanguageTable() {
    auto& manager = corvane::LanguageManager::shared();
    manager.languageDatas = platform::Value();  // read afresh every run
    (void)corvane::LanguageManager::localizedText("登录失败");
    // A table that did not load is simply read again by the next lookup; the lookups below are about one that
    // did.
    if (!platform::hasEntries(manager.languageDatas)) return;
    for (const char* key : {"登录失败", "确定", "取消", "验证码错误"}) {
        (void)corvane::LanguageManager::localizedText(key);
    }
    for (const char* language : {"en", "ko", "zh-Hans", "zh-Hant"}) {
        manager.currntLanguage = language;
        (void)corvane::LanguageManager::localizedText("确定");
    }
}

void readCountryList() {
    auto list = corvane::LanguageManager::countryCodeList();
    if (!list) return;
    if (!list->is_array()) std::abort();
    for (const auto& entry : *list) {
        (void)platform::scalarText(platform::field(entry, "en"));
        (void)platform::scalarText(platform::field(entry, "code"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)corvane::fuzz::fuzzHome();
    if (size == 0) return 0;
    const bool countries = data[0] & 1;
    const std::string path =
        platform::AppSandbox::documentsPath() + (countries ? "/country-code.json" : "/LuLanguage.json");
    if (!platform::AppSandbox::writeFileAtomically(path, corvane::fuzz::asText(data + 1, size - 1)))
        std::abort();
    if (countries) {
        readCountryList();
    } else {
        readLanguageTable();
    }
    return 0;
}
