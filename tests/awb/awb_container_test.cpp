// The .awb container as the packer writes and reads it: layout, a vector computed independently with the
// openssl command line, and every way a file must be refused.
#include <gtest/gtest.h>

#include <string>

#include "tools/awb/awb_container.h"

namespace {

using corvane::awb::Bytes;
using corvane::awb::Header;
using corvane::awb::OpenError;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads two hex digits per byte. A lone trailing digit is dropped because i + 1 must still be in
// range, so "0a1" gives the single byte 0x0a.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Salts 0..7 and 8..15 and IV 16..31 are the bytes at offsets 2 to 33 of kKnownContainer. Version
// and options keep Header's defaults, which give its leading bytes 03 01.
Header fixedHeader() {
    Header header;
    for (std::uint8_t i = 0; i < 8; ++i) {
        header.encryptionSalt[i] = i;
        header.hmacSalt[i] = static_cast<std::uint8_t>(8 + i);
    }
    for (std::uint8_t i = 0; i < 16; ++i) {
        header.iv[i] = static_cast<std::uint8_t>(16 + i);
    }
    return header;
}

// "VeskelImage" sealed with password "407" and fixedHeader(), computed with `openssl kdf` (PBKDF2, SHA1,
// 10000), `openssl enc -aes-256-cbc` and `openssl dgst -mac HMAC` rather than with this code.
constexpr std::string_view kKnownContainer =
    "0301000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "a77322a3fd961d4f1dec84689d604f08"
    "e0afe57b8f4276cccb23fd9a03f8a3d984a52401aedab20d973121d2be87d13e";

TEST(AwbContainer, MatchesIndependentlyComputedFile) {
    auto sealed = corvane::awb::seal(bytesOf("VeskelImage"), "407", fixedHeader());
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, fromHex(kKnownContainer));

    auto opened = corvane::awb::open(fromHex(kKnownContainer), "407");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, bytesOf("VeskelImage"));
}

TEST(AwbContainer, RoundTripsAnySizeWithFreshSaltsEachTime) {
    // Sizes on both sides of the 16-byte block edge, plus zero and a larger buffer.
    for (std::size_t size : {0u, 1u, 5u, 6u, 15u, 16u, 17u, 4096u}) {
        SCOPED_TRACE(size);
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) {
            plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        auto first = corvane::awb::seal(plain, "407");
        auto second = corvane::awb::seal(plain, "407");
        ASSERT_TRUE(first && second);
        EXPECT_EQ((*first)[0], 3);
        EXPECT_EQ((*first)[1], 1);
        // 34 header bytes, ciphertext padded by at least one byte up to a whole block, and a
        // 32-byte HMAC: 15 bytes give 34 + 16 + 32 = 82, 16 bytes give 34 + 32 + 32 = 98, and 0
        // bytes still take a full block.
        EXPECT_EQ(first->size(), 34 + (size / 16 + 1) * 16 + 32);
        EXPECT_NE(*first, *second) << "salts and IV must be random per file";
        auto opened = corvane::awb::open(*first, "407");
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
}

TEST(AwbContainer, ReadsVersionTwoAlike) {
    Header header = fixedHeader();
    header.version = 2;
    auto sealed = corvane::awb::seal(bytesOf("legacy"), "407", header);
    ASSERT_TRUE(sealed);
    auto opened = corvane::awb::open(*sealed, "407");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, bytesOf("legacy"));
}

// Offsets follow the layout: version at 0, options at 1, encryption salt 2 to 9, HMAC salt 10 to
// 17, IV 18 to 33, ciphertext from 34, and the HMAC in the last 32 bytes. kKnownContainer has 82
// bytes.
TEST(AwbContainer, RefusesDamagedForeignOrMisreadFiles) {
    const Bytes good = fromHex(kKnownContainer);
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        Bytes copy = good;
        copy[at] = value;
        return copy;
    };
    auto flipped = [&](std::size_t at) { return withByte(at, static_cast<std::uint8_t>(good[at] ^ 0x01)); };
    auto firstBytes = [](const Bytes& file, std::size_t n) {
        return Bytes(file.begin(), file.begin() + static_cast<long>(n));
    };
    const Bytes larger = *corvane::awb::seal(Bytes(100, 0x5a), "407", fixedHeader());  // 34 + 112 + 32 bytes
    // Version and options are judged on their own, so a correctly sealed file with version 1 or
    // options 0 is refused for that and not for its HMAC.
    Header versionOne = fixedHeader();
    versionOne.version = 1;
    Header noPasswordKeys = fixedHeader();
    noPasswordKeys.options = 0;

    struct Case {
        const char* name;
        Bytes file;
        std::string password;
        OpenError expected;
    };
    // Cutting one byte from larger leaves 177 bytes, whose ciphertext length is no multiple of 16,
    // so the result is BadLength. Cutting 16 bytes leaves 162, a valid length, so the missing
    // block is caught only by the HMAC.
    const Case cases[] = {
        {"wrong password", good, "408", OpenError::BadHmac},
        {"empty password", good, "", OpenError::BadHmac},
        {"flipped encryption salt", flipped(2), "407", OpenError::BadHmac},
        {"flipped hmac salt", flipped(10), "407", OpenError::BadHmac},
        {"flipped iv", flipped(18), "407", OpenError::BadHmac},
        {"flipped content", flipped(40), "407", OpenError::BadHmac},
        {"flipped hmac", flipped(good.size() - 1), "407", OpenError::BadHmac},
        {"version 1", withByte(0, 1), "407", OpenError::BadVersion},
        {"version 4", withByte(0, 4), "407", OpenError::BadVersion},
        {"version 1 with a valid hmac", *corvane::awb::seal(bytesOf("x"), "407", versionOne), "407",
         OpenError::BadVersion},
        {"keys not from a password", *corvane::awb::seal(bytesOf("x"), "407", noPasswordKeys), "407",
         OpenError::BadOptions},
        {"empty file", Bytes{}, "407", OpenError::Truncated},
        {"header only", firstBytes(good, 34), "407", OpenError::Truncated},
        {"one byte short of the smallest file", firstBytes(good, 81), "407", OpenError::Truncated},
        {"last byte cut", firstBytes(larger, larger.size() - 1), "407", OpenError::BadLength},
        {"last block cut", firstBytes(larger, larger.size() - 16), "407", OpenError::BadHmac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // error starts as None, so the check proves that open wrote the reason and did not just
        // leave it.
        OpenError error = OpenError::None;
        EXPECT_FALSE(corvane::awb::open(c.file, c.password, &error));
        EXPECT_EQ(error, c.expected) << corvane::awb::describe(error);
    }
}

}  // namespace
