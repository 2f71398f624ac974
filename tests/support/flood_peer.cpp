/*
 * Runs a one-connection-at-a-time HTTP server on a loopback port that the kernel picks. It reads
 * each request in full and answers 200 with a body of `bodyBytes_` bytes built from `prefix_`, 'x'
 * filler and `suffix_`. The body is sent with a Content-Length, as chunks, or not at all in the
 * `AnnouncedOnly` mode, where only the head goes out. One background thread runs `serve()`, and
 * every blocking wait also watches a stop pipe, which the destructor writes to before joining.
 * `requests_` counts fully read requests, and `sent_` counts body bytes written.
 */
#include "support/flood_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace corvane::testing {

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back into `port_`
// before the thread starts, so `url()` works as soon as the constructor returns.
FloodPeer::FloodPeer(Send send, std::size_t bodyBytes, std::string contentType, std::string prefix,
                     std::string suffix)
    : send_(send),
      bodyBytes_(bodyBytes),
      contentType_(std::move(contentType)),
      prefix_(std::move(prefix)),
      suffix_(std::move(suffix)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The pipe has to exist before the thread starts, because every waitFor call polls its read
    // end.
    [[maybe_unused]] const int piped = ::pipe2(stopPipe_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

// One byte on the pipe wakes whatever poll the thread is blocked in, so `serve()` returns. The
// descriptors are closed only after the join, so the thread never touches a closed one.
FloodPeer::~FloodPeer() {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string FloodPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Waits until the descriptor is ready or the peer stops; false when it stops.
bool FloodPeer::waitFor(int fd, short events) {
    // Polls with no timeout. A readable stop pipe wins even when `fd` is ready at the same moment,
    // and any event on `fd`, including an error or hangup, counts as ready.
    pollfd fds[2] = {{fd, events, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN)) return false;
        if (fds[0].revents) return true;
    }
}

void FloodPeer::serve() {
    while (waitFor(listener_, POLLIN)) {
        // Connections are non-blocking, so every recv and send below waits in waitFor first and
        // never blocks past a stop.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

// Only bytes sent with `body` set are added to `sent_`, so the head and chunk framing are left out
// of that count.
bool FloodPeer::sendAll(int connection, const char* data, std::size_t length, bool body) {
    while (length > 0) {
        if (!waitFor(connection, POLLOUT)) return false;
        const ssize_t written = ::send(connection, data, length, MSG_NOSIGNAL);
        // A would-block or interrupted send goes back to waitFor and tries again.
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (written <= 0) return false;  // the client hung up
        if (body) sent_ += static_cast<std::size_t>(written);
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void FloodPeer::answer(int connection) {
    // The request: its head, then as many bytes as it announces.
    std::string request;
    char buffer[64 * 1024];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    // Reads until the head's end is known and the buffer holds the head, the 4-byte blank line and
    // the announced body. A head ending at offset 100 with Content-Length 20 needs 124 bytes.
    while (headEnd == std::string::npos || request.size() < headEnd + 4 + bodyLength) {
        if (!waitFor(connection, POLLIN)) return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
        // The head is searched only until it is found, and it is lowercased so that any spelling
        // of Content-Length matches.
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
            std::string head = request.substr(0, headEnd);
            std::transform(head.begin(), head.end(), head.begin(), [](char c) { return std::tolower(c); });
            if (auto at = head.find("content-length:"); at != std::string::npos) {
                // The offset 15 is the length of "content-length:". Leading spaces before the
                // number are skipped by stoul.
                bodyLength = std::stoul(head.substr(at + 15));
            }
        }
        // A request over 1 MiB is dropped without an answer and is not counted.
        if (request.size() > (std::size_t{1} << 20)) return;
    }
    ++requests_;

    // Every answer closes its connection, so each request arrives on a new connection.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType_ + "\r\nConnection: close\r\n";
    head += send_ == Send::Chunked ? "Transfer-Encoding: chunked\r\n"
                                   : "Content-Length: " + std::to_string(bodyBytes_) + "\r\n";
    head += "\r\n";
    if (!sendAll(connection, head.data(), head.size(), false)) return;
    // Only the head is sent here. The connection is then held by reading and discarding until the
    // client closes it, a read fails or the peer stops.
    if (send_ == Send::AnnouncedOnly) {
        // Holds the connection until the client gives up on it.
        while (waitFor(connection, POLLIN)) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
        return;
    }

    // The prefix is cut to `bodyBytes_`, the suffix to what remains, and the filler takes the
    // rest. With 10 bytes, a 6-byte prefix and a 5-byte suffix, the suffix keeps 4 bytes and the
    // filler is 0.
    const std::string prefix = prefix_.substr(0, bodyBytes_);
    const std::string suffix = suffix_.substr(0, bodyBytes_ - prefix.size());
    const std::size_t filler = bodyBytes_ - prefix.size() - suffix.size();
    // Empty pieces are skipped, because in chunked mode a zero-size chunk would end the body
    // early. Each chunk's size goes out in hex, so 65536 bytes is framed as "10000\r\n".
    auto piece = [&](const std::string& bytes) {
        if (bytes.empty()) return true;
        if (send_ == Send::Chunked) {
            char size[32];
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            if (!sendAll(connection, size, static_cast<std::size_t>(n), false)) return false;
        }
        if (!sendAll(connection, bytes.data(), bytes.size(), true)) return false;
        return send_ != Send::Chunked || sendAll(connection, "\r\n", 2, false);
    };
    if (!piece(prefix)) return;
    // The filler is sent in pieces of at most 64 KiB, so a large body never needs one buffer of
    // its full size.
    const std::string block(64 * 1024, 'x');
    for (std::size_t left = filler; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        if (!piece(block.substr(0, n))) return;
        left -= n;
    }
    if (!piece(suffix)) return;
    // The zero-size chunk ends the chunked body.
    if (send_ == Send::Chunked) sendAll(connection, "0\r\n\r\n", 5, false);
}

}  // namespace corvane::testing
