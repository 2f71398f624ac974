// The .awb container, read by both of its readers: the SDK's decryptor and the packer's. The first input byte
// picks how the rest is used: as a whole file (what a damaged or foreign file gives), or as a header and
// content that the harness signs with the right HMAC, so the decryption and padding checks behind the HMAC
// get inputs too. The two readers must agree on every file.
//
// Each container costs up to five key derivations of 10,000 rounds, which would be nearly all of a run. The
// salts are opaque to both readers, so the harness replaces each with one of sixteen fixed salts (picked by
// its first byte) and remembers the keys it has derived for them: the derivation itself stays OpenSSL's.
#include "tools/awb/awb_container.h"
#include "platform/security/crypto.h"
#include "sdk/ui/resource_decryptor.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace {

constexpr std::string_view kPassword = "407";

using DeriveFunction = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                               unsigned char*);

DeriveFunction opensslDerive() {
    static const auto real = reinterpret_cast<DeriveFunction>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    if (real == nullptr) std::abort();
    return real;
}

// Replaces both salts of a container long enough to hold a header.
void useKnownSalts(platform::Bytes& file) {
    if (file.size() < corvane::awb::kHeaderSize) return;
    for (std::size_t start : {std::size_t{2}, 2 + corvane::awb::kSaltSize}) {
        const std::uint8_t pick = file[start] & 0x0F;
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(start),
                  file.begin() + static_cast<std::ptrdiff_t>(start + corvane::awb::kSaltSize), 0xA5);
        file[start] = pick;
    }
}

platform::Bytes signedContainer(platform::Bytes file) {
    if (file.size() < corvane::awb::kHeaderSize) return file;
    auto hmacKey = corvane::awb::deriveKey(
        kPassword,
        std::span<const std::uint8_t>(file.data() + 2 + corvane::awb::kSaltSize, corvane::awb::kSaltSize));
    if (!hmacKey) std::abort();
    const platform::Bytes mac = platform::crypto::hmacSha256(*hmacKey, file);
    file.insert(file.end(), mac.begin(), mac.end());
    return file;
}

}  // namespace

// Both readers reach OpenSSL's derivation through this name; the keys for the known salts are remembered.
extern "C" int PKCS5_PBKDF2_HMAC(const char* password, int passwordLength, const unsigned char* salt,
                                 int saltLength, int rounds, const EVP_MD* digest, int keyLength,
                                 unsigned char* out) {
    using Key = std::tuple<std::string, std::string, int, const EVP_MD*, int>;
    static std::map<Key, std::string> derived;
    Key key{std::string(password, static_cast<std::size_t>(passwordLength)),
            std::string(reinterpret_cast<const char*>(salt), static_cast<std::size_t>(saltLength)), rounds,
            digest, keyLength};
    auto found = derived.find(key);
    if (found == derived.end()) {
        std::string bytes(static_cast<std::size_t>(keyLength), '\0');
        if (opensslDerive()(password, passwordLength, salt, saltLength, rounds, digest, keyLength,
                            reinterpret_cast<unsigned char*>(bytes.data())) != 1) {
            return 0;
        }
        if (derived.size() > 1024) derived.clear();  // only the harness's salts repeat
        found = derived.emplace(std::move(key), std::move(bytes)).first;
    }
    std::copy(found->second.begin(), found->second.end(), out);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    platform::Bytes file(data + 1, data + size);
    useKnownSalts(file);
    if (data[0] & 1) file = signedContainer(std::move(file));
    const auto bySdk = corvane::ui::decryptResourceFile(file, kPassword);
    const auto byPacker = corvane::awb::open(file, kPassword);
    if (bySdk.has_value() != byPacker.has_value()) std::abort();
    if (bySdk && *bySdk != *byPacker) std::abort();
    return 0;
}
