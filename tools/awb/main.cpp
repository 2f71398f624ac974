// corvane-awb: packs a file into an .awb container and unpacks one again. The resource build runs `pack` for
// every stored file of VeskelImage.bundle; developers run `unpack` to look inside a shipped bundle.
//
//   corvane-awb pack   <input> <output> [--password-file <file>]
//   corvane-awb unpack <input> <output> [--password-file <file>]
//
// The password is never taken from the command line, where other users of the machine could read it: it comes
// from --password-file (its first line), else from the environment variable CORVANE_AWB_PASSWORD, else the
// bundle's default.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "tools/awb/awb_container.h"

namespace {

namespace fs = std::filesystem;
using corvane::awb::Bytes;

int usage() {
    std::cerr << "usage: corvane-awb pack|unpack <input> <output> [--password-file <file>]\n";
    return 2;
}

// The bundle's resources are a few kilobytes each; anything near this is a wrong path, not a resource, and an
// endless input (a device such as /dev/zero) must not be read until memory runs out.
constexpr std::uintmax_t kMaxInputBytes = 64u << 20;

// Reads a regular file of at most the cap. A directory, a device or a pipe is refused with the reason,
// without throwing: the filesystem calls take an error code.
std::optional<Bytes> readFile(const fs::path& path, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        why = "cannot read";
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        why = "not a regular file";
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxInputBytes) {
        why =
            ec ? "cannot read" : "larger than the limit of " + std::to_string(kMaxInputBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read";
        return std::nullopt;
    }
    // Read at most one byte past the cap, so a file that grows while it is read is still refused.
    Bytes data(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size ||
        in.peek() != std::ifstream::traits_type::eof()) {
        why = "changed while it was read";
        return std::nullopt;
    }
    return data;
}

// Written beside the target and renamed over it, so a build interrupted midway never leaves half a container.
bool writeFileAtomically(const fs::path& path, const Bytes& data) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    fs::path temp = path;
    temp += ".partial";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::optional<std::string> readPassword(const std::optional<fs::path>& passwordFile) {
    if (passwordFile) {
        std::ifstream in(*passwordFile);
        std::string line;
        if (!in || !std::getline(in, line)) {
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }
    if (const char* fromEnv = std::getenv("CORVANE_AWB_PASSWORD"); fromEnv != nullptr && *fromEnv != '\0') {
        return std::string(fromEnv);
    }
    return std::string(corvane::awb::kDefaultPassword);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return usage();
    }
    const std::string command = argv[1];
    const fs::path input = argv[2];
    const fs::path output = argv[3];
    std::optional<fs::path> passwordFile;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password-file" && i + 1 < argc) {
            passwordFile = argv[++i];
        } else {
            return usage();
        }
    }
    if (command != "pack" && command != "unpack") {
        return usage();
    }

    auto password = readPassword(passwordFile);
    if (!password) {
        std::cerr << "corvane-awb: cannot read the password file " << *passwordFile << "\n";
        return 1;
    }
    std::string why;
    auto data = readFile(input, why);
    if (!data) {
        std::cerr << "corvane-awb: " << input << ": " << why << "\n";
        return 1;
    }

    std::optional<Bytes> result;
    if (command == "pack") {
        result = corvane::awb::seal(*data, *password);
        if (!result) {
            std::cerr << "corvane-awb: encryption failed for " << input << "\n";
            return 1;
        }
    } else {
        corvane::awb::OpenError error = corvane::awb::OpenError::None;
        result = corvane::awb::open(*data, *password, &error);
        if (!result) {
            std::cerr << "corvane-awb: " << input << ": " << corvane::awb::describe(error) << "\n";
            return 1;
        }
    }
    if (!writeFileAtomically(output, *result)) {
        std::cerr << "corvane-awb: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
