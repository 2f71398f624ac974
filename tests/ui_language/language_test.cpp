// Choosing the player's language and looking texts up in the language table.
#include "language_fixture.h"
#include "sdk/ui/language_manager.h"

#include <fstream>
#include <sstream>

namespace corvane::testing {
namespace {

using Language = LanguageTest;

// Each case sets the device's preferred list and checks systemLanguageCode. Only the first entry
// counts, so "ja-JP" ahead of "ko-KR" still gives "en". An empty list also falls back to "en".
TEST_F(Language, ChoosesFromTheFirstPreferredLanguageOnly) {
    struct Case {
        std::vector<const char*> preferred;
        const char* expected;
    };
    // "zh-HK" and "zh-TW" give "en", unlike "zh-Hant-TW", which names the script. "kok-IN" shows
    // that a "ko" anywhere in the code is enough, not just a whole-code match.
    const Case cases[] = {
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"zh-Hant-TW"}, "zh-Hant"},
        {{"ko-KR"}, "ko"},
        {{"ja-JP"}, "en"},
        {{"zh-HK"}, "en"},
        {{"zh-TW"}, "en"},
        {{"kok-IN"}, "ko"},  // any code with "ko" inside it
        {{"ja-JP", "ko-KR"}, "en"},
        {{"en-US", "zh-Hans-CN"}, "en"},
        {{}, "en"},
    };
    for (const auto& c : cases) {
        platform::Value list = platform::Value::array();
        for (const char* language : c.preferred) {
            list.push_back(language);
        }
        // The cases carry no names, so SCOPED_TRACE labels any failure with the dumped preferred
        // list.
        SCOPED_TRACE(list.dump());
        setDevice({{"preferredLanguages", list}});
        EXPECT_EQ(LanguageManager::systemLanguageCode(), c.expected);
    }
}

TEST_F(Language, FirstLookupLoadsTheTableAndTheLanguageStaysForTheProcess) {
    setLanguages({"ko-KR"});
    LanguageManager& manager = LanguageManager::shared();
    // Before any lookup, the shared manager has no language and no loaded table. The first
    // localizedText call below picks the language and loads the table.
    EXPECT_TRUE(manager.currntLanguage.empty());
    EXPECT_FALSE(platform::hasEntries(manager.languageDatas));

    EXPECT_EQ(LanguageManager::localizedText("提示"), "알림");
    EXPECT_EQ(manager.currntLanguage, "ko");
    // The loaded table holds four languages, one for each code the cases above can yield.
    EXPECT_EQ(manager.languageDatas.size(), 4u);
    // A key missing from the table gives nullopt, not the key itself.
    EXPECT_EQ(LanguageManager::localizedText("no such key"), std::nullopt);

    // Changing the device language now changes systemLanguageCode but not the stored
    // currntLanguage, so lookups keep answering in Korean.
    setLanguages({"zh-Hant-TW"});
    EXPECT_EQ(LanguageManager::systemLanguageCode(), "zh-Hant");
    EXPECT_EQ(LanguageManager::localizedText("提示"), "알림") << "the language is chosen once per process";
    EXPECT_EQ(&LanguageManager::shared(), &manager);
}

// The SDK's reader against the packer's writer: every text of the source table comes back, in every language.
TEST_F(Language, ReadsEveryKeyOfEveryLanguageFromTheBundle) {
    // Reads the packer's source JSON straight from the source tree. Each of its texts must then
    // come back unchanged through the sealed copy in the bundle.
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/text/LuLanguage.json");
    std::stringstream source;
    source << in.rdbuf();
    const auto table = platform::parseJSON(source.str());
    ASSERT_TRUE(table && table->size() == 4);
    for (const auto& [language, texts] : table->items()) {
        // Setting currntLanguage directly bypasses the once-per-process choice, so one test can
        // walk all four languages.
        LanguageManager::shared().currntLanguage = language;
        for (const auto& [key, text] : texts.items()) {
            EXPECT_EQ(LanguageManager::localizedText(key), text.get<std::string>()) << language << " " << key;
        }
    }
}

TEST_F(Language, DocumentsCopyReplacesTheBundleTableWithoutFallback) {
    setLanguages({"en-US"});
    // The copy files "确定" only under "ko". Under "en" that key is therefore missing, and the
    // bundle's table is not consulted for it.
    writeDocument("LuLanguage.json", R"({"en": {"提示": "Heads up"}, "ko": {"确定": "네"}})");
    EXPECT_EQ(LanguageManager::localizedText("提示"), "Heads up");
    EXPECT_EQ(LanguageManager::localizedText("确定"), std::nullopt)
        << "a key the copy lacks is not taken from the bundle";
}

TEST_F(Language, UnreadableDocumentsCopyMakesEveryLookupNothingUntilItIsGone) {
    setLanguages({"en-US"});
    // Two unreadable copies: JSON cut off in the middle of an object, and a key holding the byte
    // 0xff, which is not valid UTF-8.
    for (const std::string& bad :
         {std::string("{\"en\": {\"提示\": "), std::string("{\"en\": {\"\xff\": \"x\"}}")}) {
        SCOPED_TRACE(bad);
        writeDocument("LuLanguage.json", bad);
        // The broken copy gives nullopt itself and is not replaced by the bundle's table.
        EXPECT_EQ(LanguageManager::getTextsWithOldName("LuLanguage.json"), std::nullopt);
        EXPECT_EQ(LanguageManager::localizedText("提示"), std::nullopt);
        EXPECT_EQ(LanguageManager::localizedText("确定"), std::nullopt);
    }
    // A failed load is retried on the next lookup.
    platform::AppSandbox::removeItem(documentsFile("LuLanguage.json"));
    // The failed load left nothing behind. Once the copy is gone, this lookup loads again and the
    // bundle's table answers.
    EXPECT_EQ(LanguageManager::localizedText("确定"), "Confirm");
}

TEST_F(Language, NoTableAtAllGivesNothingAndNoCacheFile) {
    setLanguages({"en-US"});
    // An empty bundle of the test's own making, with no Documents copy, leaves no language table
    // anywhere.
    useOwnBundle({});
    EXPECT_EQ(LanguageManager::localizedText("提示"), std::nullopt);
    EXPECT_FALSE(platform::AppSandbox::fileExists(documentsFile("LuLanguage.json")))
        << "JSON resources are never written to Documents";
}

}  // namespace
}  // namespace corvane::testing
