// corvane-awb: packs a file into an .awb container and unpacks one again. The resource build runs `pack` for
// every stored file of VeskelImage.bundle; developers run `unpack` to look inside a shipped bundle.
//
//   corvane-awb pack   <input> <output> [--password-file <file>]
//   corvane-awb unpack <input> <output> [--password-file <file>]
//
// The password is never taken from the command line, where other users of the machine could read it: it comes
// from --password-file (its first line), else from the environment variable CORVANE_AWB_PASSWORD, else the
// bundle's default.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "tools/awb/awb_container.h"

namespace {

namespace fs = std::filesystem;
using corvane::awb::Bytes;

// Exit statuses: a bad command line (usage, or a file argument that cannot be what it names) is 2, as for
// other command-line tools; a container that does not open or a write that fails is 1.
constexpr int kBadArguments = 2;
constexpr int kFailed = 1;

int usage() {
    std::cerr << "usage: corvane-awb pack|unpack <input> <output> [--password-file <file>]\n";
    return kBadArguments;
}

// The bundle's resources are a few kilobytes each; anything near this is a wrong path, not a resource, and an
// endless input (a device such as /dev/zero) must not be read until memory runs out.
constexpr std::size_t kMaxInputBytes = 64u << 20;
// A password is one line; a file much larger than that is the wrong file.
constexpr std::size_t kMaxPasswordFileBytes = 4096;

std::string sizeText(std::size_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// Reads a regular file of at most `limit` bytes. A directory, a device or a FIFO is refused with the reason:
// the file is opened without blocking (a FIFO with no writer would otherwise hang the open) and judged by
// what was opened, so nothing swapped in after a check is read.
std::optional<Bytes> readRegularFile(const fs::path& path, std::size_t limit, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    const std::string tooLarge = "larger than the limit of " + sizeText(limit);
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        why = tooLarge;
        return std::nullopt;
    }
    // Read up to one byte past the limit, so a file that grows while it is read is still refused.
    Bytes data(limit + 1);
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("cannot read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        why = tooLarge;
        return std::nullopt;
    }
    data.resize(got);
    return data;
}

// An output path that exists must be a regular file (or a link, which the rename replaces): writing "over" a
// FIFO, a device or a folder would silently turn it into a file.
bool outputPathIsUsable(const fs::path& path, std::string& why) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        why = std::string("cannot use: ") + std::strerror(errno);
        return false;
    }
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return true;
    why = "exists and is not a regular file";
    return false;
}

// Creates `<path>.partial` for writing, exclusively: whatever is left at that name (a file of an interrupted
// build, or a link someone planted) is removed first, never followed, and a name taken again in between fails
// the write.
int createPartial(const fs::path& temp) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
        if (::unlink(temp.c_str()) != 0) return -1;
    }
    return -1;
}

bool writeAll(int fd, const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Written beside the target and renamed over it, so a build interrupted midway never leaves half a container.
bool writeFileAtomically(const fs::path& path, const Bytes& data) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    fs::path temp = path;
    temp += ".partial";
    const int fd = createPartial(temp);
    if (fd < 0) return false;
    const bool written = writeAll(fd, data);
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temp.c_str());
        errno = reason;
        return false;
    }
    return true;
}

// The first line of the password file, else CORVANE_AWB_PASSWORD, else the bundle's default. Nothing (with
// the reason) when the password file cannot be used.
std::optional<std::string> readPassword(const std::optional<fs::path>& passwordFile, std::string& why) {
    if (passwordFile) {
        auto bytes = readRegularFile(*passwordFile, kMaxPasswordFileBytes, why);
        if (!bytes) return std::nullopt;
        std::string line(bytes->begin(), bytes->end());
        line = line.substr(0, line.find('\n'));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            why = "its first line is empty";
            return std::nullopt;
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
        if (arg == "--password-file" && i + 1 < argc && !passwordFile) {
            passwordFile = argv[++i];
        } else {
            return usage();
        }
    }
    if (command != "pack" && command != "unpack") {
        return usage();
    }
    if (input.empty() || output.empty()) {
        return usage();
    }

    std::string why;
    auto password = readPassword(passwordFile, why);
    if (!password) {
        std::cerr << "corvane-awb: password file " << *passwordFile << ": " << why << "\n";
        return kBadArguments;
    }
    auto data = readRegularFile(input, kMaxInputBytes, why);
    if (!data) {
        std::cerr << "corvane-awb: " << input << ": " << why << "\n";
        return kBadArguments;
    }
    if (!outputPathIsUsable(output, why)) {
        std::cerr << "corvane-awb: output " << output << ": " << why << "\n";
        return kBadArguments;
    }

    std::optional<Bytes> result;
    if (command == "pack") {
        result = corvane::awb::seal(*data, *password);
        if (!result) {
            std::cerr << "corvane-awb: encryption failed for " << input << "\n";
            return kFailed;
        }
    } else {
        corvane::awb::OpenError error = corvane::awb::OpenError::None;
        result = corvane::awb::open(*data, *password, &error);
        if (!result) {
            std::cerr << "corvane-awb: " << input << ": " << corvane::awb::describe(error) << "\n";
            return kFailed;
        }
    }
    if (!writeFileAtomically(output, *result)) {
        std::cerr << "corvane-awb: cannot write " << output << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    return 0;
}
