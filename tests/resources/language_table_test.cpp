// "LuLanguage.json" as built into the bundle: every key the SDK looks up, in every language, in the right
// script, with the warning words of the switch confirmation where the confirmation colours them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "tests/resources/bundle_files.h"

namespace {

using corvane::test::decryptedResource;
using corvane::test::utf16Length;
using corvane::test::utf16Slice;

// These are the keys every language must hold. The first test also requires each language to hold
// exactly this many keys, so an extra key fails too.
const char* const kKeys[] = {
    "提示",         "确定",         "取消",           "订单",           "订单进行中",   "输入验证码",
    "获取验证码",   "后获取",       "验证码发送成功", "验证码发送失败", "登录成功",     "登录失败",
    "绑定成功",     "绑定失败",     "切换成功",       "切换提示",       "切换丢失提示", "游客",
    "游客登录",     "账号绑定",     "切换文字",       "请选择登录方式", "输入邮箱",     "输入手机号",
    "邮箱绑定文字", "邮箱登录文字", "手机绑定文字",   "手机登录文字",   "绑定文字",     "联系文字",
    "官方社区",     "手机文字",     "手机已绑",       "邮箱文字",       "邮箱已绑",     "FB文字",
    "FB已绑",       "苹果登录",     "AppleID已绑定",  "谷歌登录",       "Google已绑定", "点击下载",
    "联系客服"};
// These are the only four languages the table may hold.
const char* const kLanguages[] = {"en", "ko", "zh-Hans", "zh-Hant"};

// A missing file gives JSON null and unparsable text gives a discarded value. Neither is an
// object, and each test asserts that first.
nlohmann::json languageTable() {
    auto data = decryptedResource("LuLanguage.json");
    if (!data) {
        return nullptr;
    }
    return nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
}

// Matches by byte substring, which is exact when each piece is a whole UTF-8 character.
bool containsAny(const std::string& text, std::initializer_list<const char*> pieces) {
    for (const char* piece : pieces) {
        if (text.find(piece) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool hasHangul(const std::string& text) {
    // U+AC00..U+D7A3 are encoded as EA B0 80 .. ED 9E A3.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xEA && b <= 0xED) {
            return true;
        }
    }
    return false;
}

TEST(LanguageTable, HoldsEveryKeyInEveryLanguageAndNothingElse) {
    const auto table = languageTable();
    ASSERT_TRUE(table.is_object()) << "the bundle's language table does not open or parse";
    // The table must have exactly the four entries of kLanguages.
    EXPECT_EQ(table.size(), 4u);
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(table.contains(language));
        const auto& texts = table[language];
        // An equal size, together with every key of kKeys being present, leaves no room for any
        // other key.
        EXPECT_EQ(texts.size(), std::size(kKeys));
        for (const char* key : kKeys) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(texts.contains(key) && texts[key].is_string());
            EXPECT_FALSE(texts[key].get<std::string>().empty());
        }
    }
}

// Each language in its own script: a traditional form in the simplified table (or the reverse) is the fault a
// reviewer misses most easily, so the characters our texts use in both forms are checked.
TEST(LanguageTable, WritesEachLanguageInItsOwnScript) {
    const auto table = languageTable();
    ASSERT_TRUE(table.is_object());
    for (const char* key : kKeys) {
        SCOPED_TRACE(key);
        // operator[] on the table and get<std::string> throw if a language or key is absent. The
        // first test reports that case more clearly.
        const auto english = table["en"][key].get<std::string>();
        const auto korean = table["ko"][key].get<std::string>();
        const auto simplified = table["zh-Hans"][key].get<std::string>();
        const auto traditional = table["zh-Hant"][key].get<std::string>();
        std::string plainEnglish = english;
        // Only the first ellipsis is removed, because find returns the first match. Any other
        // non-ASCII byte then fails the check below.
        if (auto ellipsis = plainEnglish.find("…"); ellipsis != std::string::npos) {
            plainEnglish.erase(ellipsis, std::string("…").size());
        }
        EXPECT_TRUE(std::all_of(plainEnglish.begin(), plainEnglish.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << "English text with non-Latin characters: " << english;
        // A Korean text that equals the English text exactly is accepted without Hangul.
        EXPECT_TRUE(hasHangul(korean) || korean == english) << korean;
        // Any one listed character anywhere in the text fails that language's check.
        EXPECT_FALSE(containsAny(
            simplified,
            {"號", "錄", "綁", "換", "證", "碼", "獲", "發", "敗", "帳", "請", "輸", "郵", "機", "聯", "區",
             "擊", "過", "當", "將", "戲", "據", "議", "嗎", "訂", "單", "處", "後", "資", "訊", "訪", "遺"}))
            << simplified;
        EXPECT_FALSE(
            containsAny(traditional, {"号", "录", "绑", "换", "证", "码", "获", "发", "败", "账", "请",
                                      "输", "邮", "机", "联", "区", "击", "过", "当", "将", "戏", "据",
                                      "议", "吗", "订", "单", "处", "后", "资", "讯", "访", "遗", "丢"}))
            << traditional;
    }
}

// The switch confirmation colours UTF-16 characters 58..70 when the text contains "lose", else 20 and 21.
TEST(LanguageTable, SwitchWarningPutsTheWarningWordsWhereTheyAreColoured) {
    const auto table = languageTable();
    ASSERT_TRUE(table.is_object());
    const auto english = table["en"]["切换丢失提示"].get<std::string>();
    ASSERT_NE(english.find("lose"), std::string::npos);
    // Unit 71 is read below, so the text must be at least 72 units long.
    ASSERT_GE(utf16Length(english), 72u);
    // Units 58..70 are 13 units. The range must open with "lose", with a space at unit 57 and a
    // space or punctuation mark at unit 71, so that the colour covers whole words.
    const std::string red = utf16Slice(english, 58, 13);
    EXPECT_EQ(red.substr(0, 4), "lose") << red;
    EXPECT_EQ(utf16Slice(english, 57, 1), " ") << "the range starts mid-word";
    EXPECT_TRUE(std::string(" .,!").find(utf16Slice(english, 71, 1)) != std::string::npos)
        << "the range ends mid-word: " << red;

    struct Expected {
        const char* language;
        const char* words;
    };
    // No other language may contain "lose", since that would move the colour to units 58..70. Each
    // must instead hold its two warning characters at units 20 and 21.
    for (const auto& [language, words] :
         {Expected{"ko", "유실"}, Expected{"zh-Hans", "丢失"}, Expected{"zh-Hant", "遺失"}}) {
        SCOPED_TRACE(language);
        const auto text = table[language]["切换丢失提示"].get<std::string>();
        EXPECT_EQ(text.find("lose"), std::string::npos);
        // Each Hangul or Han character here is a single UTF-16 unit, so two units are exactly the
        // two characters compared.
        EXPECT_EQ(utf16Slice(text, 20, 2), words) << text;
    }
}

}  // namespace
