#include "development_keys.h"

#include "file_input.h"

#include <openssl/pem.h>

#include <filesystem>
#include <optional>

namespace sandbox {

namespace {

constexpr int kParentsSearched = 3;

}  // namespace

std::string developmentKeyPath(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (int level = 0; !ec && level <= kParentsSearched && !folder.empty(); ++level) {
        const fs::path candidate = folder / "share" / "Corvane" / "dev-keys" / name;
        std::error_code missing;
        if (fs::is_regular_file(candidate, missing)) return candidate.string();
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

EVP_PKEY* loadPublicKeyFile(const std::string& path, const std::string& whose, std::string* error) {
    std::string why;
    std::optional<std::string> pem = readRegularFile(path, kMaxKeyFileBytes, &why);
    if (!pem) {
        if (error) *error = "cannot read " + whose + " public key " + why;
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    EVP_PKEY* pkey = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!pkey && error) *error = whose + " public key does not parse: " + path;
    return pkey;
}

}  // namespace sandbox
