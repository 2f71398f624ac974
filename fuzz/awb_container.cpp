// The .awb container, read by both of its readers: the SDK's decryptor and the packer's. The first input byte
// picks how the rest is used: as a whole file (what a damaged or foreign file gives), or as a header and
// content that the harness signs with the right HMAC, so the decryption and padding checks behind the HMAC
// get inputs too. The two readers must agree on every file.
#include "tools/awb/awb_container.h"
#include "platform/security/crypto.h"
#include "sdk/ui/resource_decryptor.h"

#include <cstdlib>

namespace {

constexpr std::string_view kPassword = "407";

platform::Bytes signedContainer(const unsigned char* data, std::size_t size) {
    platform::Bytes file(data, data + size);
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

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const platform::Bytes file =
        (data[0] & 1) ? signedContainer(data + 1, size - 1) : platform::Bytes(data + 1, data + size);
    const auto bySdk = corvane::ui::decryptResourceFile(file, kPassword);
    const auto byPacker = corvane::awb::open(file, kPassword);
    if (bySdk.has_value() != byPacker.has_value()) std::abort();
    if (bySdk && *bySdk != *byPacker) std::abort();
    return 0;
}
