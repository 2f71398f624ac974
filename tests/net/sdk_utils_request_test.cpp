// The request builders of SDKUtils.
#include "net_fixture.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane::testing {
namespace {

using platform::Value;

class SDKUtilsRequestTest : public NetTest {};

TEST_F(SDKUtilsRequestTest, JsonTextIsPrettyPrintedUTF8AndOnlyForContainers) {
    // Pretty printing shows as a newline in the text, and Korean text is written as UTF-8 instead
    // of being escaped. The text parses back to the same value.
    const auto text = SDKUtils::jsonText({{"name", "김"}, {"n", 1}});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_NE(text->find("김"), std::string::npos);
    EXPECT_EQ(platform::parseJSON(*text), (Value{{"name", "김"}, {"n", 1}}));
    EXPECT_TRUE(SDKUtils::jsonText(Value::array()));
    // Only objects and arrays give text; a string or a null value gives nothing.
    EXPECT_FALSE(SDKUtils::jsonText(Value("text")));
    EXPECT_FALSE(SDKUtils::jsonText(Value()));
}

TEST_F(SDKUtilsRequestTest, QueryTextEncodesEveryKeyAndValue) {
    EXPECT_EQ(SDKUtils::queryText({{"a", "1"}, {"b", "x y"}}), "a=1&b=x%20y");
    // Reserved characters and non-ASCII bytes are percent-encoded in keys as well as values. Pairs
    // keep their insertion order, so roleName comes before k= even though it sorts after it.
    EXPECT_EQ(SDKUtils::queryText({{"roleName", "a&uid=1"}, {"k=", "서버/1?"}}),
              "roleName=a%26uid%3D1&k%3D=%EC%84%9C%EB%B2%84%2F1%3F");
    // Numbers are written in decimal, and the unreserved characters - _ . ~ and letters and digits
    // pass through unchanged.
    EXPECT_EQ(SDKUtils::queryText({{"n", 3}, {"ok", "A-z_0.9~"}}), "n=3&ok=A-z_0.9~");
    EXPECT_EQ(SDKUtils::queryText(Value::object()), "");
}

TEST_F(SDKUtilsRequestTest, CustomerServiceParametersFollowContextAndLogin) {
    setDevice({{"preferredLanguages", {"ko-KR"}}, {"localeCountry", "KR"}, {"systemVersion", "15.1"}});
    SDKContext::shared().customer_ID = "C9";
    Value fields = SDKUtils::customerServiceParameters();
    EXPECT_EQ(fields["language"], "ko-KR");
    EXPECT_EQ(fields["country"], "KR");
    // gameid follows customer_ID, not the GameID the fixture sets.
    EXPECT_EQ(fields["gameid"], "C9");
    EXPECT_EQ(fields["pkgbnd"], "com.corvane.tests");
    EXPECT_EQ(fields["brand"], "iPhone");
    EXPECT_EQ(fields["os"], "1");
    EXPECT_EQ(fields["cpyid"], "1");
    EXPECT_EQ(fields["release"], "15.1");
    EXPECT_EQ(fields["sdkInt"], "3.0");
    EXPECT_TRUE(fields.contains("model"));
    EXPECT_EQ(fields["screenResolution"], SDKContext::shared().os_screenResolution());
    EXPECT_FALSE(fields.contains("uid"));

    logIn({{"uid", 12345}, {"token", "t"}});
    // uid is added only once a user is stored, and the numeric uid 12345 comes out as the text
    // "12345".
    EXPECT_EQ(SDKUtils::customerServiceParameters()["uid"], "12345");
}

TEST_F(SDKUtilsRequestTest, CustomerServiceAddressCannotBeSteeredByRoleNames) {
    KeychainStore::saveObject(kConfigInforKey, Value{{"csturl", "https://help.example/cs?"}});
    logIn({{"uid", "u1"}});
    const auto address = SDKUtils::customerServiceAddress({{"roleName", "a&uid=1"}, {"serverName", "S 1"}});
    ASSERT_TRUE(address);
    // The configured address, which ends in '?', is followed directly by the first parameter.
    EXPECT_EQ(address->rfind("https://help.example/cs?language=", 0), 0u);
    EXPECT_NE(address->find("&uid=u1&"), std::string::npos);
    EXPECT_NE(address->find("&roleName=a%26uid%3D1&serverName=S%201"), std::string::npos);
    // The role name is encoded as a%26uid%3D1, so no raw "uid=1" appears; uid=u1 does not match it
    // either.
    EXPECT_EQ(address->find("uid=1"), std::string::npos);
}

TEST_F(SDKUtilsRequestTest, IsValidEmailMatchesTheWholeText) {
    const std::string local(64, 'p');
    // The longest address is 64 + 1 + 185 + 4 = 254 characters, the largest length accepted.
    const std::string longest = local + "@" + std::string(254 - 64 - 1 - 4, 'd') + ".com";
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"player@example.com", true},
        {"a.b_c%d+e-f@sub.domain.co", true},
        {"A@B.CD", true},
        {"x@y.info", true},
        {"x@y.museum", true},
        {"x@y.online", true},
        {"x@y.company", true},
        {"x@y.c", false},
        {"x@y.c0m", false},
        {"@example.com", false},
        {"player@example", false},
        {" player@example.com", false},
        {"player@example.com ", false},
        {"a@b.com\nc", false},
        {"플레이어@example.com", false},
        {"", false},
        // At most 254 characters; anything longer is refused before the pattern runs, however long.
        {longest, true},
        {"p" + longest, false},
        {std::string(100 * 1024, 'a') + "@example.com", false},
        {"a@" + std::string(100 * 1024, 'b') + ".com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SDKUtils::isValidEmail(c.text), c.valid) << c.text.substr(0, 80);
}

TEST_F(SDKUtilsRequestTest, CountryCodesPreferTheServerList) {
    const Value list = Value::array({{{"en", "Korea"}, {"code", "+82"}}});
    const Value bundled = SDKUtils::countryCodes();
    ASSERT_TRUE(bundled.is_array());
    EXPECT_FALSE(bundled.empty());
    KeychainStore::saveObject(kCountryCodeKey, Value::array());
    // An empty stored array falls back to the bundled list.
    EXPECT_EQ(SDKUtils::countryCodes(), bundled);
    KeychainStore::saveObject(kCountryCodeKey, list);
    // A non-empty stored list is returned exactly as stored.
    EXPECT_EQ(SDKUtils::countryCodes(), list);
}

}  // namespace
}  // namespace corvane::testing
