/*
 * Checks the platform's value helpers: the reading rules that turn a value of any type into an
 * integer, boolean, non-empty text or text form; field and path lookups that return null or empty
 * instead of throwing; JSON parsing that refuses documents nested past the depth limit; integer
 * reading at the edges of the signed range; and the UTF-8 repair that puts one replacement
 * character in place of each broken byte. Each test is table-driven, so a new case is one more
 * row.
 */
#include "platform/foundation/values.h"
#include "platform/foundation/nesting_limit.h"
#include "platform/foundation/utf8_text.h"

#include <gtest/gtest.h>

using platform::Value;

// Each row gives one value and what each reader returns for it. Leading spaces still read as a
// number (" 7" gives 7), a number reads as true unless it is zero, 2.5 truncates to 2, and a
// boolean gives no integer but has the text form "1". An empty text reads as absent for every
// reader, while "abc" is false but has no integer value.
TEST(Values, ReadingRulesTreatWrongTypesAsAbsent) {
    struct Case {
        Value value;
        std::optional<long long> integer;
        std::optional<bool> boolean;
        std::optional<std::string> nonEmpty;
        std::string text;
    };
    const Case cases[] = {
        {Value(12), 12, true, std::nullopt, "12"},
        {Value("12"), 12, true, "12", "12"},
        {Value(" 7"), 7, true, " 7", " 7"},
        {Value("0"), 0, false, "0", "0"},
        {Value(""), std::nullopt, std::nullopt, std::nullopt, ""},
        {Value("abc"), std::nullopt, false, "abc", "abc"},
        {Value(true), std::nullopt, true, std::nullopt, "1"},
        {Value(2.5), 2, true, std::nullopt, "2.5"},
        {Value(), std::nullopt, std::nullopt, std::nullopt, "<null>"},
        {Value::object(), std::nullopt, std::nullopt, std::nullopt, "{}"},
    };
    for (const auto& c : cases) {
        // The dumped value names the failing row, since the four expectations share one loop.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(platform::integerValue(c.value), c.integer);
        EXPECT_EQ(platform::boolValue(c.value), c.boolean);
        EXPECT_EQ(platform::nonEmptyText(c.value), c.nonEmpty);
        EXPECT_EQ(platform::textForm(c.value), c.text);
    }
}

TEST(Values, FieldAccessNeverThrows) {
    // Under "mtn" is a text, not a dictionary, so a path going through it must stop with null.
    Value config = {{"domain", {{"sdk", "https://a"}}}, {"mtn", "not a dictionary"}};
    EXPECT_EQ(platform::path(config, {"domain", "sdk"}), "https://a");
    EXPECT_TRUE(platform::path(config, {"mtn", "switch"}).is_null());
    EXPECT_TRUE(platform::field(Value::array({1}), "x").is_null());
    // A field holding a text gives an empty dictionary, not an error.
    EXPECT_TRUE(platform::dictionaryField(config, "mtn").empty());
    EXPECT_FALSE(platform::hasEntries(Value::object()));
    EXPECT_TRUE(platform::hasEntries(Value::array({1})));
    EXPECT_FALSE(platform::parseJSON("{nope").has_value());
}

TEST(Values, ParseRefusesDocumentsNestedPastTheLimit) {
    // Builds levels opening brackets followed by as many closing ones, so the result nests exactly
    // that deep.
    auto nested = [](int levels, char open, char close) {
        return std::string(static_cast<std::size_t>(levels), open) +
               std::string(static_cast<std::size_t>(levels), close);
    };
    const int limit = platform::kMaxNestingDepth;
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {nested(limit, '[', ']'), true},
        {nested(limit + 1, '[', ']'), false},
        {"{\"a\":" + nested(limit - 1, '[', ']') + "}", true},
        {"{\"a\":" + nested(limit, '[', ']') + "}", false},
        {nested(100000, '[', ']'), false},
        // Brackets inside texts are no nesting, escaped quotes included.
        {"[\"" + nested(limit + 10, '{', '}') + "\\\"[[[\"]", true},
    };
    // Only the first 40 characters go into the message, since the inputs run to thousands of
    // characters.
    for (const auto& c : cases)
        EXPECT_EQ(platform::parseJSON(c.text).has_value(), c.parses) << c.text.substr(0, 40);
}

// Found by fuzzing the server's answers: a "code" of 1e20 converted to an integer was undefined behaviour,
// and a number past the signed range wrapped to a negative one. Neither has an integer value.
TEST(Values, NumbersPastTheIntegerRangeHaveNoIntegerValue) {
    EXPECT_FALSE(platform::integerValue(Value::parse("99999999999999999999")).has_value());
    EXPECT_FALSE(platform::integerValue(Value::parse("-1e300")).has_value());
    EXPECT_FALSE(platform::integerValue(Value::parse("18446744073709551615")).has_value());
    // The largest signed 64-bit value itself still reads.
    EXPECT_EQ(platform::integerValue(Value::parse("9223372036854775807")), 9223372036854775807LL);
    // A floating-point value inside the range is converted, not refused.
    EXPECT_EQ(platform::integerValue(Value::parse("-9.2e18")), -9200000000000000000LL);
}

TEST(Values, TextsThatAreNotUtf8GetAReplacementCharacterPerBrokenByte) {
    // r is the replacement character's encoding, repeated once for each broken byte in the
    // expected results.
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9"},  // 中😀é
        {"cut\xE4\xB8", "cut" + r + r},            // sequence cut short
        {"\x80x", r + "x"},                        // stray continuation
        {"\xC0\xAF", r + r},                       // overlong "/"
        {"\xE0\x80\xAF", r + r + r},               // overlong "/"
        {"\xED\xA0\x80", r + r + r},               // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},       // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xFF", r},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(platform::validUtf8(text), expected) << text;
        // A text counts as valid exactly when the repair leaves it unchanged.
        EXPECT_EQ(platform::isValidUtf8(text), text == expected) << text;
    }
}
