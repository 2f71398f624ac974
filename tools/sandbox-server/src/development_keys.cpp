/*
 * Finds the sandbox's development key files and reads PEM public keys. developmentKeyPath searches
 * upward from two starting folders, first the one holding this code and then the running
 * program's, and returns the first key file that exists. loadPublicKeyFile turns such a path into
 * an OpenSSL key.
 */
#include "development_keys.h"

#include "file_input.h"

#include <openssl/pem.h>

#include <dlfcn.h>

#include <filesystem>
#include <optional>

namespace sandbox {

namespace {

// Counts parents beyond the start. Levels 0 to 3 test the start folder and three of its ancestors,
// so four folders per start.
constexpr int kParentsSearched = 3;

}  // namespace

namespace {

// The folder of the file holding this code: the program, or the test kit's library when the server runs
// inside a studio's test (whose program lies anywhere).
std::filesystem::path folderOfThisCode() {
    Dl_info info{};
    // developmentKeyPath is in this code's own file, so dladdr on its address names the program or
    // shared library that contains it.
    if (dladdr(reinterpret_cast<const void*>(&developmentKeyPath), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    // If canonical fails, the parent of the empty path is also empty, and the search below skips
    // this start.
    return std::filesystem::canonical(info.dli_fname, ec).parent_path();
}

}  // namespace

std::string developmentKeyPath(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (fs::path folder : {folderOfThisCode(), program}) {
        for (int level = 0; level <= kParentsSearched && !folder.empty(); ++level) {
            const fs::path candidate = folder / "share" / "Corvane" / "dev-keys" / name;
            std::error_code missing;
            if (fs::is_regular_file(candidate, missing)) return candidate.string();
            // The root is its own parent. Stop there rather than test it again.
            if (folder == folder.parent_path()) break;
            folder = folder.parent_path();
        }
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
