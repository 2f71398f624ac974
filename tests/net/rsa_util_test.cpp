// RSAUtil against an independent decryption (the test peer's OpenSSL code with the development private key).
#include "sdk/net/rsa_util.h"
#include "platform/security/keychain.h"
#include "support/app_test.h"
#include "support/test_peer.h"

#include <fstream>
#include <sstream>

namespace corvane::testing {
namespace {

using platform::Bytes;

// Reads the whole PEM file as text; the path is built from CORVANE_SOURCE_DIR, so the test finds
// the key wherever it runs from.
std::string developmentPublicKeyPEM() {
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/dev-keys/sandbox-rsa1024-public.pem");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The Base64 body alone, on one line.
std::string bareBody(const std::string& pem) {
    std::string body;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);) {
        // Keeps every line that does not start with five dashes, which drops the BEGIN and END
        // marker lines and joins the Base64 lines with nothing between them.
        if (line.rfind("-----", 0) != 0) body += line;
    }
    return body;
}

// Encodes a DER length: below 0x80 it is one byte, up to 0xFF it is 0x81 and one byte, and from
// 0x100 it is 0x82 and two bytes, high first. For example 127 gives {0x7F}, 200 gives {0x81, 0xC8}
// and 300 gives {0x82, 0x01, 0x2C}.
Bytes derLength(std::size_t n) {
    if (n < 0x80) return {static_cast<std::uint8_t>(n)};
    if (n < 0x100) return {0x81, static_cast<std::uint8_t>(n)};
    return {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)};
}

// Builds one DER element: the tag, then derLength of the content, then the content.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const Bytes length = derLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These are the algorithm bytes that spki places before the key's bit string.
// MalformedKeysAreRefused alters byte 12 of a copy to build a key that must be refused.
const Bytes kRSAAlgorithm = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                             0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

// Wraps a bare key as SEQUENCE { algorithm, BIT STRING { unusedBits, key } }, using the DER tags
// 0x30 and 0x03. The defaults rebuild a well-formed header, and the parameters let a test break
// one part at a time.
Bytes spki(const Bytes& pkcs1, const Bytes& algorithm = kRSAAlgorithm, std::uint8_t unusedBits = 0) {
    return tlv(0x30, concat(algorithm, tlv(0x03, concat({unusedBits}, pkcs1))));
}

// Turns DER into the single-line Base64 form that publicKeyEncryptText takes as a key.
std::string keyText(const Bytes& der) {
    return RSAUtil::base64_encode_data(der);
}

class RSAUtilTest : public AppTest {
  protected:
    std::string key = developmentPublicKeyPEM();
    // Initialised from key, so it must stay declared after key, because members are initialised in
    // declaration order.
    Bytes der = RSAUtil::base64_decode(bareBody(key));
};

TEST_F(RSAUtilTest, PiecesOf117BytesGiveOneBlockEachAndDecryptIndependently) {
    const struct {
        std::size_t length;
        std::size_t cipherLength;
    } cases[] = {{0, 0}, {1, 128}, {117, 128}, {118, 256}, {234, 256}, {235, 384}, {1000, 1152}};
    for (const auto& c : cases) {
        std::string text(c.length, 'x');
        // Cycles a to z, so the pieces differ and a join in the wrong order would decrypt to
        // different text.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        auto cipher = RSAUtil::publicKeyEncryptData(Bytes(text.begin(), text.end()), key);
        ASSERT_TRUE(cipher) << c.length;
        EXPECT_EQ(cipher->size(), c.cipherLength) << c.length;
        auto encoded = RSAUtil::publicKeyEncryptText(text, key);
        ASSERT_TRUE(encoded);
        // The Base64 envelope must be one line, with no line breaks inserted.
        EXPECT_EQ(encoded->find('\n'), std::string::npos);
        EXPECT_EQ(TestPeer::decryptEnvelope(*encoded), text) << c.length;
    }
}

TEST_F(RSAUtilTest, UTF8TextIsEncryptedAsItsBytes) {
    const std::string text = "name=김철수&msg=服务器&";
    // value_or("") makes a failed encryption fail the comparison instead of dereferencing an empty
    // optional.
    EXPECT_EQ(TestPeer::decryptEnvelope(RSAUtil::publicKeyEncryptText(text, key).value_or("")), text);
}

TEST_F(RSAUtilTest, KeyWithMarkersAndLineBreaksEqualsItsBareBody) {
    std::string crlf;
    // Rewrites each line break as CR, LF, tab and space, so the key parser must skip all of these
    // whitespace characters.
    for (char c : key) {
        if (c == '\n')
            crlf += "\r\n\t ";
        else
            crlf += c;
    }
    auto fromPEM = RSAUtil::stripPublicKeyHeader(RSAUtil::base64_decode(bareBody(key)));
    ASSERT_TRUE(fromPEM);
    for (const std::string& form : {key, crlf, bareBody(key)}) {
        auto cipher = RSAUtil::publicKeyEncryptText("abc", form);
        ASSERT_TRUE(cipher) << form;
        EXPECT_EQ(TestPeer::decryptEnvelope(*cipher), "abc");
    }
}

TEST_F(RSAUtilTest, ImportKeepsOneKeyItemUnderTheTag) {
    // The second import under the same tag must also succeed.
    ASSERT_TRUE(RSAUtil::addPublicKey(key));
    ASSERT_TRUE(RSAUtil::addPublicKey(key));
    platform::keychain::Attributes query;
    query.itemClass = platform::keychain::ItemClass::Key;
    const std::string tag = "RSAUtil_PubKey";
    query.applicationTag = Bytes(tag.begin(), tag.end());
    Bytes stored;
    ASSERT_EQ(platform::keychain::copyMatching(query, &stored), platform::keychain::errSecSuccess);
    // The keychain holds the key without its algorithm header, as stripPublicKeyHeader returns it.
    EXPECT_EQ(stored, RSAUtil::stripPublicKeyHeader(der).value_or(Bytes()));
    EXPECT_EQ(platform::keychain::remove(query), platform::keychain::errSecSuccess);
    // The second remove finds nothing, which shows the two imports left a single item.
    EXPECT_EQ(platform::keychain::remove(query), platform::keychain::errSecItemNotFound);
}

TEST_F(RSAUtilTest, MalformedKeysAreRefused) {
    auto pkcs1 = RSAUtil::stripPublicKeyHeader(der);
    ASSERT_TRUE(pkcs1);
    Bytes otherAlgorithm = kRSAAlgorithm;
    otherAlgorithm[12] = 0x05;  // 1.2.840.113549.1.1.5, a signature algorithm
    Bytes overlongOuter = der;
    // Raising the low length byte by one makes the outer sequence claim one byte more than the
    // input holds.
    overlongOuter[2] = static_cast<std::uint8_t>(overlongOuter[2] + 1);
    // 0x84 announces four length bytes, so the claimed length is far beyond the six bytes present.
    Bytes hugeLengthField = {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char* name;
        Bytes der;
    } cases[] = {
        {"empty", {}},
        {"not a sequence", concat({0x31}, Bytes(der.begin() + 1, der.end()))},
        {"other algorithm", spki(*pkcs1, otherAlgorithm)},
        {"non-zero unused bits", spki(*pkcs1, kRSAAlgorithm, 1)},
        {"outer length beyond the input", overlongOuter},
        {"length field beyond the input", hugeLengthField},
        {"indefinite length", concat({0x30, 0x80}, Bytes(der.begin() + 3, der.end()))},
        {"bit string holds only the unused-bits byte", spki({})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(RSAUtil::stripPublicKeyHeader(c.der)) << c.name;
        // The text path must refuse the same keys, so a caller passing Base64 gets nothing either.
        EXPECT_FALSE(RSAUtil::publicKeyEncryptText("abc", keyText(c.der))) << c.name;
    }
    // Every truncation of a good key is refused, none read past its end.
    for (std::size_t length = 0; length < der.size(); ++length) {
        // Tries every proper prefix, from 0 bytes up to one byte short of the whole key.
        EXPECT_FALSE(RSAUtil::stripPublicKeyHeader(Bytes(der.begin(), der.begin() + length))) << length;
    }
    // An absent key and text that is not a key both give no cipher.
    EXPECT_FALSE(RSAUtil::publicKeyEncryptText("abc", std::nullopt));
    EXPECT_FALSE(RSAUtil::publicKeyEncryptText("abc", "not a key at all"));
}

TEST_F(RSAUtilTest, FailedPieceIsLoggedAndGivesNothing) {
    // An exponent larger than the modulus parses as a key, but no piece can be encrypted with it.
    Bytes modulus(129, 0xC5);
    // A leading zero keeps the DER INTEGER positive, because 0xC5 has its high bit set.
    modulus[0] = 0x00;
    Bytes exponent(140, 0x7F);
    const Bytes smallKey = tlv(0x30, concat(tlv(0x02, modulus), tlv(0x02, exponent)));
    EXPECT_FALSE(RSAUtil::publicKeyEncryptText("abc", keyText(spki(smallKey))));
    // The failure is logged under this message prefix.
    EXPECT_TRUE(log().contains("SecKeyEncrypt fail. Error Code: "));
}

TEST_F(RSAUtilTest, Base64) {
    const struct {
        std::string plain;
        std::string encoded;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="}};
    for (const auto& c : cases) {
        const Bytes plain(c.plain.begin(), c.plain.end());
        EXPECT_EQ(RSAUtil::base64_encode_data(plain), c.encoded);
        EXPECT_EQ(RSAUtil::base64_decode(c.encoded), plain);
    }
    // Line breaks inside the text are skipped while decoding.
    EXPECT_EQ(RSAUtil::base64_decode("Zm9v\r\nYmFy\n"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
    // Spaces, tabs, '*' and a space between the padding characters are skipped too.
    EXPECT_EQ(RSAUtil::base64_decode(" Zm 9v*Y\tg= ="), (Bytes{'f', 'o', 'o', 'b'}));
}

}  // namespace
}  // namespace corvane::testing
