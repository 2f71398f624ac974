#include "file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sandbox {

std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    // Opened without blocking, so a FIFO with no writer does not hang the open; the checks below judge what
    // was opened, so nothing swapped in after them is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file");
    const std::string tooLarge = "larger than the limit of " + std::to_string(limit / 1024) + " KiB";
    if (static_cast<std::size_t>(info.st_size) > limit) return fail(tooLarge);
    // One byte past the limit is read, so a file that grows meanwhile is still refused.
    std::string text(limit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return fail(tooLarge);
    text.resize(got);
    return text;
}

}  // namespace sandbox
