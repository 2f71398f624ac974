// JSON resources, the country list, the resource table, and the SDK's reader of stored files.
#include "language_fixture.h"
#include "sdk/ui/language_manager.h"
#include "sdk/ui/resource_decryptor.h"

#include <fstream>

namespace corvane::testing {
namespace {

using ResourceFiles = LanguageTest;

// Seals with the packer and opens with the SDK's decryptResourceFile. Both a fresh header and a
// version-2 header must open, and each refused case, with one thing wrong, must give nullopt.
TEST_F(ResourceFiles, ReaderOpensWhatThePackerWritesAndRefusesAnythingElse) {
    const platform::Bytes plain = {'c', 'o', 'r', 'v', 'a', 'n', 'e'};
    corvane::awb::Header legacy = *corvane::awb::freshHeader();
    legacy.version = 2;
    corvane::awb::Header versionOne = legacy;
    versionOne.version = 1;
    const platform::Bytes good = *corvane::awb::seal(plain, "407");
    // flipped toggles the top bit of one byte in a copy of the good file. The case names place
    // offset 3 in the salt, 20 in the iv, 40 in the content, and size minus 2 in the hmac.
    auto flipped = [&](std::size_t at) {
        platform::Bytes copy = good;
        copy[at] ^= 0x80;
        return copy;
    };
    // cut drops bytes from the end. Per the case names, 1 byte breaks the length, 16 removes a
    // whole block, and 32 removes the hmac.
    auto cut = [&](std::size_t drop) {
        return platform::Bytes(good.begin(), good.end() - static_cast<long>(drop));
    };

    EXPECT_EQ(ui::decryptResourceFile(good, "407"), plain);
    // Sealing with the legacy header shows the reader still accepts version 2, while version 1 is
    // refused below.
    EXPECT_EQ(ui::decryptResourceFile(*corvane::awb::seal(plain, "407", legacy), "407"), plain);

    struct Case {
        const char* name;
        platform::Bytes file;
        const char* password;
    };
    const Case refused[] = {
        {"wrong password", good, "704"},
        {"flipped salt", flipped(3), "407"},
        {"flipped iv", flipped(20), "407"},
        {"flipped content", flipped(40), "407"},
        {"flipped hmac", flipped(good.size() - 2), "407"},
        {"version 1", *corvane::awb::seal(plain, "407", versionOne), "407"},
        {"options 0",
         [&] {
             auto f = good;
             // Zeroing byte 1 sets the options field to 0, as the case names it. Every other byte
             // stays as sealed.
             f[1] = 0;
             return f;
         }(),
         "407"},
        {"truncated by a byte", cut(1), "407"},
        {"truncated by a block", cut(16), "407"},
        {"hmac missing", cut(32), "407"},
        {"empty", {}, "407"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ui::decryptResourceFile(c.file, c.password), std::nullopt) << c.name;
    }
}

TEST_F(ResourceFiles, ContentOfFiveBytesIsMissingAndSixIsAccepted) {
    // Five bytes of sealed content are treated as no file at all, while six are read and parsed.
    useOwnBundle({{kLanguageTableFile, packed("12345")}, {kCountryListFile, packed("123456")}});
    EXPECT_EQ(LanguageManager::getTextsWithOldName("LuLanguage.json"), std::nullopt);
    // "123456" parses as a bare JSON number, so the result is a number value, not an object.
    EXPECT_EQ(LanguageManager::getTextsWithOldName("country-code.json"), platform::Value(123456))
        << "a top-level fragment is a value";
    // A name that is not in the resource table gives nullopt.
    EXPECT_EQ(LanguageManager::getTextsWithOldName("not-in-the-table.json"), std::nullopt);
}

TEST_F(ResourceFiles, CountryListComesFromTheBundleOrTheDocumentsCopyOnEveryCall) {
    // With no Documents copy, the list comes from the bundle. It must hold at least 230 entries,
    // one of them South Korea with "+82".
    const auto list = LanguageManager::countryCodeList();
    ASSERT_TRUE(list && list->is_array());
    EXPECT_GE(list->size(), 230u);
    const bool hasKorea = std::any_of(list->begin(), list->end(), [](const platform::Value& entry) {
        return entry.value("en", "") == "South Korea" && entry.value("code", "") == "+82";
    });
    EXPECT_TRUE(hasKorea);

    // The copy wraps the list under "data", and countryCodeList returns just that array.
    writeDocument("country-code.json", R"({"data": [{"en": "Testland", "code": "+999"}]})");
    EXPECT_EQ(LanguageManager::countryCodeList(),
              platform::Value::parse(R"([{"en": "Testland", "code": "+999"}])"));
    // Reading an empty array right after the one-entry list shows that each call reads the file
    // again.
    writeDocument("country-code.json", R"({"data": []})");
    EXPECT_EQ(LanguageManager::countryCodeList(), platform::Value::array())
        << "the list is not kept between calls";
    // Without a "data" key the result is nullopt, not an empty array.
    writeDocument("country-code.json", R"({"countries": []})");
    EXPECT_EQ(LanguageManager::countryCodeList(), std::nullopt);
}

TEST_F(ResourceFiles, TableMatchesTheBuiltBundleAndIsFreshOnEveryCall) {
    platform::Value built = platform::Value::object();
    std::ifstream in(CORVANE_RESOURCE_TABLE_FILE);
    std::string logical, stored;
    // The build's table file holds whitespace-separated pairs of logical and stored names. The
    // stored name gains ".awb" to match the SDK's table.
    while (in >> logical >> stored) {
        built[logical] = stored + ".awb";
    }
    platform::Value table = LanguageManager::resourceFileTable();
    ASSERT_EQ(table.size(), 33u);
    for (const auto& [name, file] : built.items()) {
        EXPECT_EQ(table.value(name, ""), file.get<std::string>()) << name;
    }
    // Changing the returned table does not change what the next call returns, so each call hands
    // out its own copy.
    table["Qlkungbg.png"] = "changed";
    EXPECT_EQ(LanguageManager::resourceFileTable()["Qlkungbg.png"], "c506e178f51dac62b764f7bc8bd25124.awb");
}

TEST_F(ResourceFiles, PasswordIsASettingOfTheApp) {
    // Content sealed with a password other than the default cannot be opened while the app sets no
    // password.
    useOwnBundle({{kLanguageTableFile, packed(R"({"en": {"提示": "Studio"}})", "studio-secret")}});
    EXPECT_EQ(LanguageManager::getTextsWithOldName("LuLanguage.json"), std::nullopt)
        << "opened with the default";
    // Once the app's info carries ResourcePassword under CorvaneSettings, the same bundle file
    // opens.
    setInfo("CorvaneSettings", {{"ResourcePassword", "studio-secret"}});
    EXPECT_EQ(LanguageManager::getTextsWithOldName("LuLanguage.json"),
              platform::Value::parse(R"({"en": {"提示": "Studio"}})"));
}

}  // namespace
}  // namespace corvane::testing
