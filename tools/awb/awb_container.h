// The .awb container: the password-encrypted file format of every stored file in VeskelImage.bundle.
// Used by the corvane-awb packer and by the resource build; the SDK reads the same format through its own
// reader, so a fault in one side cannot hide behind the same fault in the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::awb {

// The password the shipped bundle has always been written with. It is only a default: the build and the SDK
// both take it from a setting, so a studio can ship its own.
inline constexpr std::string_view kDefaultPassword = "407";

inline constexpr std::uint8_t kVersion = 3;
inline constexpr std::uint8_t kLegacyVersion = 2;  // written by older packers, laid out the same way
inline constexpr std::uint8_t kOptionPasswordKeys = 0x01;

inline constexpr std::size_t kSaltSize = 8;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kHmacSize = 32;
inline constexpr std::size_t kHeaderSize = 2 + kSaltSize + kSaltSize + kIvSize;  // 34
inline constexpr int kPbkdf2Iterations = 10000;

using Bytes = std::vector<std::uint8_t>;

// The random parts of one container; fixed only by tests that need byte-exact files.
struct Header {
    std::uint8_t version = kVersion;
    std::uint8_t options = kOptionPasswordKeys;
    std::uint8_t encryptionSalt[kSaltSize] = {};
    std::uint8_t hmacSalt[kSaltSize] = {};
    std::uint8_t iv[kIvSize] = {};
};

// A header with fresh random salts and IV; nothing when the system's random source fails.
std::optional<Header> freshHeader();

// Encrypts `plain` into a whole container. Nothing when OpenSSL fails.
std::optional<Bytes> seal(std::span<const std::uint8_t> plain, std::string_view password,
                          const Header& header);
std::optional<Bytes> seal(std::span<const std::uint8_t> plain, std::string_view password);

// Why a container was refused; the SDK only needs "nothing", the packer tells the developer which.
enum class OpenError { None, Truncated, BadVersion, BadOptions, BadLength, BadHmac, BadPadding, Crypto };
const char* describe(OpenError error);

// Decrypts a whole container. The HMAC is checked (in constant time) before any byte is decrypted.
std::optional<Bytes> open(std::span<const std::uint8_t> container, std::string_view password,
                          OpenError* error = nullptr);

// The 32-byte key PBKDF2-HMAC-SHA1 derives from the password and one 8-byte salt.
std::optional<Bytes> deriveKey(std::string_view password, std::span<const std::uint8_t> salt);

}  // namespace corvane::awb
