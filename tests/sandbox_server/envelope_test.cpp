// Opening the envelope: parameter text, Base64 and form body rules, and the RSA blocks against an independent
// encryptor.
#include "envelope.h"

#include "sandbox_client.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

TEST(ParameterText, SplitsPairsByTheRules) {
    struct Case {
        const char* text;
        Fields expected;
    };
    const Case cases[] = {
        {"a=1&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},               // no trailing "&"
        {"url=http://x/?p=q&", {{"url", "http://x/?p=q"}}},  // only the first "=" splits
        {"empty=&", {{"empty", ""}}},
        {"note=fish&chips&n=1&", {{"note", "fish&chips"}, {"n", "1"}}},  // an unescaped "&" inside a value
        {"tail=a&&", {{"tail", "a&"}}},
        {"", {}},
        {"=orphan&k=v&", {{"k", "v"}}},  // a pair without a key is dropped
        {"ext={\n  \"email\": \"a@b.co\"\n}&", {{"ext", "{\n  \"email\": \"a@b.co\"\n}"}}},
        // Values are percent-decoded: the client escapes "%", "&", "=", "+" and control characters.
        {"mobile=1%26uid%3D999&uid=7&", {{"mobile", "1&uid=999"}, {"uid", "7"}}},
        {"carrier=AT%26T&rate=100%25&sum=1%2B1&", {{"carrier", "AT&T"}, {"rate", "100%"}, {"sum", "1+1"}}},
        {"ext={%0A%09\"k\": 1%0D%0A}&", {{"ext", "{\n\t\"k\": 1\r\n}"}}},
        {"name=한국어+x&", {{"name", "한국어+x"}}},                  // "+" is not a space
        {"bad=50%&odd=%zz%4&", {{"bad", "50%"}, {"odd", "%zz%4"}}},  // a "%" without two hex digits stays
    };
    for (const Case& c : cases) EXPECT_EQ(parseParameterText(c.text), c.expected) << c.text;
}

TEST(Base64, DecodesLeniently) {
    EXPECT_EQ(base64Decode("aGVsbG8gd29ybGQ=").value(), "hello world");
    EXPECT_EQ(base64Decode("aGVs\r\nbG8g\nd29y\tbGQ=").value(), "hello world");  // line breaks are skipped
    EXPECT_EQ(base64Encode("hello world"), "aGVsbG8gd29ybGQ=");
    EXPECT_EQ(base64Decode(base64Encode(std::string("\0\xfe\xff+/", 5))).value(),
              std::string("\0\xfe\xff+/", 5));
    EXPECT_FALSE(base64Decode("QUJDR").has_value());  // a lone symbol cannot be whole bytes
}

TEST(Base64, SpaceStandsForPlus) {
    // What a form decoder leaves of a raw "+": the ciphertext must survive it.
    std::string bytes = "\xfb\xef\xbe";  // encodes as "++++"
    EXPECT_EQ(base64Encode(bytes), "++++");
    EXPECT_EQ(base64Decode("+ + ").value(), bytes);
}

TEST(FormBody, TakesEnvkeydataRawOrEscaped) {
    EXPECT_EQ(envelopeFieldOfBody("envkeydata=ab+c/d==").value(), "ab+c/d==");
    EXPECT_EQ(envelopeFieldOfBody("x=1&envkeydata=ab%2Bc%2Fd%3D%3D&y=2").value(), "ab+c/d==");
    EXPECT_EQ(envelopeFieldOfBody("envkeydata=(null)").value(), "(null)");
    EXPECT_FALSE(envelopeFieldOfBody("other=1").has_value());
    EXPECT_FALSE(envelopeFieldOfBody("").has_value());
}

TEST(EnvelopeKeyTest, OpensWhatThePublicKeySealed) {
    auto key = EnvelopeKey::load(defaultKeyPath());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->blockSize(), 128);
    // 117 bytes fill one block exactly, 118 need two; a multi-byte text must come back byte for byte.
    for (const std::string& text : {std::string(117, 'a'), std::string(118, 'b'),
                                    std::string("k=한국어&x=1&"), std::string(1000, 'z')}) {
        auto sealed = testing::sealEnvelope(text);
        auto cipher = base64Decode(sealed);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), (text.size() + 116) / 117 * 128);
        EXPECT_EQ(key->decrypt(*cipher).value_or("<failed>"), text);
    }
    EXPECT_EQ(openEnvelope(*key, "envkeydata=" + testing::sealEnvelope("a=1&b=2&"))->at("b"), "2");
}

TEST(EnvelopeKeyTest, RefusesDamagedCiphertext) {
    auto key = EnvelopeKey::load(defaultKeyPath());
    ASSERT_TRUE(key);
    auto cipher = base64Decode(testing::sealEnvelope("a=1&")).value();
    EXPECT_FALSE(key->decrypt(cipher.substr(0, 127)).has_value());  // not whole blocks
    cipher[5] = static_cast<char>(cipher[5] ^ 0x40);
    EXPECT_FALSE(key->decrypt(cipher).has_value());
    EXPECT_FALSE(key->decrypt(std::string(128, '\0')).has_value());
    EXPECT_FALSE(openEnvelope(*key, "envkeydata=(null)").has_value());
    EXPECT_FALSE(openEnvelope(*key, "envkeydata=").has_value());
}

TEST(EnvelopeKeyTest, LoadFailsCleanly) {
    std::string error;
    EXPECT_FALSE(EnvelopeKey::load("/nonexistent/key.pem", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(EnvelopeKey::load(SANDBOX_TEST_PUBLIC_KEY, &error));  // a public key is no private key
}

}  // namespace
}  // namespace sandbox
