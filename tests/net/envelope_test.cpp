// The envelope as the peer sees it: fields, token header, headers of each core, the body form.
#include "net_fixture.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/net/api_client.h"
#include "sdk/net/http_client.h"

namespace corvane::testing {
namespace {

using platform::Value;

// Both helpers send one request through one core and return what the peer saw. Any completion
// counts as done.
class EnvelopeTest : public NetTest {
  protected:
    TestPeer::Request sendWithAPIClient(const Value& fields) {
        bool done = false;
        APIClient::sendRequest(RequestMethod::POST, peer.baseUrl() + "/users/login", fields,
                               [&](bool, const Value&, int, const std::string&) { done = true; });
        // If `runUntil` gives up, the failure is recorded but `lastRequest()` is still returned,
        // so the test goes on to report what it can.
        EXPECT_TRUE(runUntil([&] { return done; }));
        return peer.lastRequest();
    }

    TestPeer::Request sendWithHTTPClient(const Value& fields) {
        bool done = false;
        HTTPClient::postEncrypted(
            peer.baseUrl() + "/orders/create", fields, [&](const Value&) { done = true; },
            [&](const std::string&) { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return peer.lastRequest();
    }
};

// Both cores are run. The caller's `gameid` is overwritten with G100, while `type` and the number
// 5 (arriving as "5") are kept. `lang` is the first preferred language. The caller's token is
// removed from the fields and from the parameter text and sent only as a header: "token" from
// APIClient, "Token" from HTTPClient.
TEST_F(EnvelopeTest, CommonFieldsOverwriteCallFieldsAndTokenTravelsOnlyAsHeader) {
    setDevice({{"preferredLanguages", {"ko-KR", "en-US"}}, {"systemVersion", "16.4"}});
    platform::UserDefaults::standard().setObject("fcmToken", "fcm-1");
    for (bool api : {true, false}) {
        const Value fields = {{"gameid", "caller"}, {"token", "T-secret"}, {"type", "email"}, {"n", 5}};
        const TestPeer::Request r = api ? sendWithAPIClient(fields) : sendWithHTTPClient(fields);
        ASSERT_TRUE(r.decrypted);
        EXPECT_EQ(r.field("gameid"), "G100");
        EXPECT_EQ(r.field("type"), "email");
        EXPECT_EQ(r.field("n"), "5");
        EXPECT_EQ(r.field("lang"), "ko-KR");
        EXPECT_EQ(r.field("sdkver"), "3.0");
        EXPECT_EQ(r.field("pkgbnd"), "com.corvane.tests");
        EXPECT_EQ(r.field("os"), "1");
        EXPECT_EQ(r.field("osver"), "16.4");
        EXPECT_EQ(r.field("dtorid"), "3");
        EXPECT_EQ(r.field("versioncode"), "1.0.0");
        EXPECT_EQ(r.field("fcmtoken"), "fcm-1");
        EXPECT_FALSE(r.field("creqtime").empty());
        EXPECT_FALSE(r.field("exmodel").empty());
        EXPECT_FALSE(r.hasField("token"));
        EXPECT_EQ(r.parameterText.find("T-secret"), std::string::npos);
        // Every field is followed by "&", so the text ends with one.
        EXPECT_EQ(r.parameterText.back(), '&');
        EXPECT_TRUE(r.hasHeaderSpelled(api ? "token" : "Token"));
        EXPECT_FALSE(r.hasHeaderSpelled(api ? "Token" : "token"));
        // `header()` finds the token under either spelling, so the same check serves both cores.
        EXPECT_EQ(r.header("token"), "T-secret");
    }
}

// A field whose source is missing is dropped even when the caller supplied it. With no bundle
// version, the caller's `versioncode` "9" goes; with an empty GameID, the caller's `gameid` goes.
// `fcmtoken` is expected as "0" here.
TEST_F(EnvelopeTest, MissingSourceRemovesItsField) {
    setInfo("CFBundleShortVersionString", Value());
    SDKContext::shared().GameID.clear();
    const TestPeer::Request r = sendWithAPIClient({{"versioncode", "9"}, {"gameid", "caller"}});
    ASSERT_TRUE(r.decrypted);
    EXPECT_FALSE(r.hasField("versioncode"));
    EXPECT_FALSE(r.hasField("gameid"));
    EXPECT_EQ(r.field("fcmtoken"), "0");
}

// Both cores are expected to send the same headers, with Content-Length equal to the body size. No
// token header is sent when no token field was given, and no Expect header is sent.
TEST_F(EnvelopeTest, HeadersOfEachCore) {
    setDevice({{"preferredLanguages", {"zh-Hans-CN"}}});
    for (bool api : {true, false}) {
        const TestPeer::Request r =
            api ? sendWithAPIClient(Value::object()) : sendWithHTTPClient(Value::object());
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Accept-Language"), "zh-Hans-CN");
        EXPECT_EQ(r.header("User-Agent"), "iPhone");
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_FALSE(r.header("token"));
        EXPECT_FALSE(r.header("Expect"));
    }
}

TEST_F(EnvelopeTest, BodyCarriesRawBase64OrNullWhenEncryptionFails) {
    const TestPeer::Request good = sendWithAPIClient({{"k", "v"}});
    // The body starts with the 11-character "envkeydata=" and carries no percent escapes. What
    // follows must be raw base64 whose length is a multiple of 4, hence the `size - 11` check.
    ASSERT_EQ(good.body.rfind("envkeydata=", 0), 0u);
    EXPECT_EQ(good.body.find('%'), std::string::npos);
    EXPECT_EQ((good.body.size() - 11) % 4, 0u);

    // A public-key setting that is not a key: the request still goes out, with "(null)" for the value.
    setInfo("CorvaneSettings", {{"PublicKey", "bm90IGEga2V5"}});
    // The value "(null)" is not something the peer can decrypt, so `decrypted` is false even
    // though the request arrived.
    const TestPeer::Request broken = sendWithHTTPClient({{"k", "v"}});
    EXPECT_EQ(broken.body, "envkeydata=(null)");
    EXPECT_FALSE(broken.decrypted);
}

// Only "&", "=", "%", "+" and control characters are escaped; for example "100%+1" becomes
// "100%25%2B1". Booleans go as "1" and doubles in short form, such as 2.5 as "2.5".
TEST_F(EnvelopeTest, ParameterTextEscapesOnlyWhatCouldSplitOrBendAField) {
    const struct {
        Value value;
        const char* sent;
    } cases[] = {
        {"x&y=z", "x%26y%3Dz"},
        {"100%+1", "100%25%2B1"},
        {"line\nbreak\ttab\r\x7f", "line%0Abreak%09tab%0D%7F"},
        {"한국어 a/b?c:d;e@f", "한국어 a/b?c:d;e@f"},  // everything else goes as it is
        {true, "1"},
        {2.5, "2.5"},
    };
    for (const auto& c : cases) {
        const std::string text = APIClient::buildParameterText({{"a", c.value}});
        // Searching for "a=" plus the value plus "&" proves the value is one whole field, not a
        // prefix of a longer one.
        EXPECT_NE(text.find(std::string("a=") + c.sent + "&"), std::string::npos) << c.value;
    }
}

// Each invalid byte becomes U+FFFD: \xff\xfe gives two, and the lone \xc3 at the end gives one.
// The fingerprint travels as JSON text inside the `caid` field.
TEST_F(EnvelopeTest, FingerprintWithInvalidUTF8IsSentWithReplacementCharacters) {
    setDevice({{"carrier", {{"carrierName", "SK\xff\xfeTelecom"}, {"mobileCountryCode", "450"}}},
               {"hwModel", "Board\xc3"}});
    const TestPeer::Request r = sendWithAPIClient({{"type", "login"}});
    ASSERT_TRUE(r.decrypted);
    const auto caid = platform::parseJSON(r.field("caid"));
    ASSERT_TRUE(caid && caid->is_object()) << r.field("caid");
    EXPECT_EQ((*caid)["carrierInfo"], "SK\uFFFD\uFFFDTelecom");
    EXPECT_EQ((*caid)["model"], "Board\uFFFD");
}

// The fingerprint is rebuilt for each request, so the second one shows the new carrier, language
// and system version rather than the first request's values.
TEST_F(EnvelopeTest, FingerprintFollowsWhatCanChangeWhileTheAppRuns) {
    setDevice({{"carrier", {{"carrierName", "AT&T"}}}, {"preferredLanguages", {"ko-KR"}}});
    const auto first = platform::parseJSON(sendWithAPIClient({}).field("caid")).value_or(Value());
    setDevice({{"carrier", {{"carrierName", "Orange"}}},
               {"preferredLanguages", {"fr-FR"}},
               {"systemVersion", "17.1"}});
    const auto second = platform::parseJSON(sendWithAPIClient({}).field("caid")).value_or(Value());
    EXPECT_EQ(first["carrierInfo"], "AT&T");
    EXPECT_EQ(first["language"], "ko-KR");
    EXPECT_EQ(second["carrierInfo"], "Orange");
    EXPECT_EQ(second["language"], "fr-FR");
    EXPECT_EQ(second["systemVersion"], "17.1");
}

}  // namespace
}  // namespace corvane::testing
