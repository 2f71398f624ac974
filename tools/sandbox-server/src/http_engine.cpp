#include "http_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveTimeoutMs = HttpEngine::kKeepAliveSeconds * 1000;

constexpr char kTooManyConnections[] =
    "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nContent-Length: 80\r\n"
    "Connection: close\r\n\r\n"
    R"({"code":429,"msg":"Too many connections from this address at once.","result":{}})";

// Waits for `events` on the socket or for the server's stop signal; true only for the socket.
bool waitFor(int sock, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{sock, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (fds[1].revents != 0) return false;
        return fds[0].revents != 0;
    }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

class Connection : public httplib::Stream {
  public:
    Connection(int sock, int wakeFd, std::chrono::milliseconds requestReadTime)
        : sock_(sock), wakeFd_(wakeFd), requestReadTime_(requestReadTime) {}

    // Reads wait at most until the request's deadline: a client that trickles its request is cut off there.
    bool is_readable() const override {
        if (bufferOffset_ < bufferSize_) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        return waitFor(sock_, POLLIN, wakeFd_, static_cast<int>(std::min<int64_t>(left, kReadTimeoutMs)));
    }
    bool is_writable() const override {
        return !dropped_ && waitFor(sock_, POLLOUT, wakeFd_, kWriteTimeoutMs);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (bufferOffset_ < bufferSize_) return takeBuffered(ptr, size);
        if (!is_readable()) return -1;
        if (size >= sizeof(buffer_)) return receive(ptr, size);
        ssize_t n = receive(buffer_, sizeof(buffer_));
        if (n <= 0) return n;
        bufferOffset_ = 0;
        bufferSize_ = static_cast<size_t>(n);
        return takeBuffered(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (dropped_ || !is_writable()) return -1;
        if (truncating_) return writeTruncated(ptr, size);
        return send(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Between requests: a request is waiting (already buffered or on the socket) before the keep-alive time
    // ends. The request's deadline starts with its first byte.
    bool nextRequestArrives() {
        if (bufferOffset_ >= bufferSize_ && !waitFor(sock_, POLLIN, wakeFd_, kKeepAliveTimeoutMs))
            return false;
        deadline_ = Clock::now() + requestReadTime_;
        ++requests_;
        return true;
    }
    bool servingFirstRequest() const { return requests_ == 1; }
    void drop() { dropped_ = true; }
    bool dropped() const { return dropped_; }
    void closeAfterAnswer() { closeAfterAnswer_ = true; }
    bool closingAfterAnswer() const { return closeAfterAnswer_; }

    void reset() {
        dropped_ = true;
        reset_ = true;
    }
    bool wasReset() const { return reset_; }
    void truncate() { truncating_ = true; }
    bool truncating() const { return truncating_; }

  private:
    // Bytes of the body that still go out when an answer is cut short: enough to look like the start of an
    // answer.
    static constexpr size_t kTruncatedBodyBytes = 16;
    static constexpr uint32_t kHeadEnd = 0x0D0A0D0A;  // the blank line "\r\n\r\n" that ends the head

    ssize_t send(const char* ptr, size_t size) {
        for (;;) {
            ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    // Lets the head through (up to its blank line), then kTruncatedBodyBytes of the body, then drops the
    // connection. The caller is told everything was written, so it finishes the answer as usual.
    ssize_t writeTruncated(const char* ptr, size_t size) {
        size_t allowed = 0;
        while (allowed < size && headTail_ != kHeadEnd) {
            headTail_ = (headTail_ << 8) | static_cast<unsigned char>(ptr[allowed++]);
        }
        if (headTail_ == kHeadEnd) {
            const size_t body = std::min(size - allowed, kTruncatedBodyBytes - bodySent_);
            bodySent_ += body;
            allowed += body;
        }
        if (allowed > 0 && send(ptr, allowed) < 0) return -1;
        if (bodySent_ == kTruncatedBodyBytes) dropped_ = true;
        return static_cast<ssize_t>(size);
    }

    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    ssize_t takeBuffered(char* ptr, size_t size) {
        size_t n = std::min(size, bufferSize_ - bufferOffset_);
        std::memcpy(ptr, buffer_ + bufferOffset_, n);
        bufferOffset_ += n;
        return static_cast<ssize_t>(n);
    }

    int sock_;
    int wakeFd_;
    std::chrono::milliseconds requestReadTime_;
    bool dropped_ = false;
    bool closeAfterAnswer_ = false;
    Clock::time_point deadline_ = Clock::now();
    bool reset_ = false;
    bool truncating_ = false;
    uint32_t headTail_ = 0;  // the last four bytes of the head written so far
    size_t bodySent_ = 0;
    size_t requests_ = 0;  // requests begun on this connection, the current one included
    char buffer_[4096];
    size_t bufferOffset_ = 0;
    size_t bufferSize_ = 0;
};

thread_local Connection* currentConnection = nullptr;

}  // namespace

HttpEngine::HttpEngine(int maxConnectionsPerClient, std::chrono::milliseconds requestReadTime)
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      maxConnectionsPerClient_(maxConnectionsPerClient),
      requestReadTime_(requestReadTime) {
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_keep_alive_max_count(kKeepAliveMaxRequests);
}

HttpEngine::~HttpEngine() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void HttpEngine::shutdown() {
    stopping_ = true;
    // The counter stays non-zero, so every poll that includes it returns from now on.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
    stop();
}

void HttpEngine::dropCurrentConnection() {
    if (currentConnection) currentConnection->drop();
}

void HttpEngine::closeAfterCurrentAnswer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (currentConnection) currentConnection->closeAfterAnswer();
}

bool HttpEngine::admitClient(const std::string& ip) {
    std::lock_guard lock(clientsMutex_);
    int& open = openPerClient_[ip];
    if (open >= maxConnectionsPerClient_) return false;
    ++open;
    return true;
}

void HttpEngine::releaseClient(const std::string& ip) {
    std::lock_guard lock(clientsMutex_);
    auto it = openPerClient_.find(ip);
    if (it != openPerClient_.end() && --it->second <= 0) openPerClient_.erase(it);
}

void HttpEngine::resetCurrentConnection() {
    if (currentConnection) currentConnection->reset();
}

void HttpEngine::truncateCurrentAnswer() {
    if (currentConnection) currentConnection->truncate();
}

bool HttpEngine::currentRequestOpenedConnection() {
    return currentConnection && currentConnection->servingFirstRequest();
}

bool HttpEngine::process_and_close_socket(socket_t sock) {
    std::string ip;
    int port = 0;
    addressOf(sock, true, ip, port);
    bool reset = false;
    if (admitClient(ip)) {
        reset = serveConnection(sock);
        releaseClient(ip);
    } else {
        [[maybe_unused]] ssize_t n =
            ::send(sock, kTooManyConnections, sizeof(kTooManyConnections) - 1, MSG_NOSIGNAL);
    }
    if (reset) {
        // A zero linger time makes close() send a reset instead of the orderly end of the stream.
        linger abort{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    } else {
        ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    return true;
}

bool HttpEngine::serveConnection(socket_t sock) {
    // Answers are written in two pieces (head, then body); without this the second waits for a delayed ACK.
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    Connection connection(sock, wakeFd_, requestReadTime_);
    currentConnection = &connection;
    for (size_t left = keep_alive_max_count_; left > 0 && !stopping_; --left) {
        if (!connection.nextRequestArrives()) break;
        bool closed = false;
        bool ok = process_request(connection, left == 1 || stopping_, closed, nullptr);
        if (!ok || closed || connection.dropped() || connection.closingAfterAnswer() ||
            connection.truncating())
            break;
    }
    currentConnection = nullptr;
    return connection.wasReset();
}

}  // namespace sandbox
