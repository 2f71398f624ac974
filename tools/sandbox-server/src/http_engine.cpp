#include "http_engine.h"

#include "request_framing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr auto kKeepAliveTime = std::chrono::seconds(HttpEngine::kKeepAliveSeconds);
// After a refusal or a "Connection: close" answer the server stops writing and reads (and drops) what the
// client still sends, until the client closes, or sends nothing for a moment, or for at most this long.
// Closing with unread bytes would reset the connection, and a reset can destroy the answer before the client
// reads it.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kLingerQuiet = std::chrono::milliseconds(500);
constexpr size_t kLingerMaxBytes = 4 << 20;
// How often the connection thread looks for connections past their deadline.
constexpr int kSweepMs = 100;
constexpr size_t kReadPiece = 64 << 10;

// A JSON string body of the engine's own answers; the reasons are ours, but escaping keeps that from
// mattering.
std::string jsonString(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out.push_back('\\');
        out.push_back(*c);
    }
    return out + "\"";
}

const char* statusText(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// An answer the engine writes by itself (the request never reaches a handler), in the JSON shape of every
// other refusal, after which the connection ends.
std::string engineAnswer(int status, const char* reason) {
    const std::string body =
        R"({"code":)" + std::to_string(status) + R"(,"msg":)" + jsonString(reason) + R"(,"result":{}})";
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n";
    // The only content coding taken, so that a client can tell what to send instead.
    if (status == 415) head += "Accept-Encoding: identity\r\n";
    return head + "\r\n" + body;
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

// Sends what the socket takes now, without waiting (the engine's own short answers fit a socket buffer).
void sendNowPlain(int sock, const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// TLS writes to the socket with write(), which raises SIGPIPE when the client has gone; the engine's threads
// take that as a failed write instead (the signal stays blocked and pending in the thread, harmlessly).
void blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// httplib's accept loop runs each accepted socket through its task queue; handing a socket over takes
// microseconds, so it runs on the accept thread itself.
class HandOver : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

struct Connection {
    enum class Phase {
        Handshaking,  // watched by the connection thread: the TLS handshake is under way
        Waiting,      // watched by the connection thread: idle, or a request arriving
        Busy,         // a worker has its request
        Lingering,    // the answer went out; what the client still sends is dropped until it closes
    };

    Connection(int fd, SSL* ssl, std::string ip, bool admitted)
        : fd(fd), ssl(ssl), ip(std::move(ip)), admitted(admitted) {}
    ~Connection() { SSL_free(ssl); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    SSL* ssl;  // null for plain HTTP
    std::string ip;
    bool admitted;  // counted against its address's limit
    Phase phase = ssl ? Phase::Handshaking : Phase::Waiting;
    bool watchingWrites = false;  // the handshake waits for the socket to take bytes
    std::string in;               // bytes received and not yet taken by a request
    Clock::time_point deadline = Clock::now() + kKeepAliveTime;
    Clock::time_point lastRead = Clock::now();
    size_t lingered = 0;
    size_t requests = 0;  // requests begun on this connection, the current one included
    bool continueSent = false;
    RequestFrame frame;
    std::string pendingAnswer;  // an engine answer to send before lingering (a refused connection)
    bool closing = false;       // set by a worker: linger and close instead of reading the next request
    bool peerClosed = false;    // the client ended its side after sending: answer what is whole, then close

    // Set by the handlers of the current request (through the engine's static calls).
    bool dropped = false;
    bool closeAfterAnswer = false;
    bool reset = false;
    bool truncating = false;
    uint32_t headTail = 0;  // the last four bytes of the head written so far
    size_t bodySent = 0;

    void startRequest() {
        dropped = closeAfterAnswer = reset = truncating = false;
        headTail = 0;
        bodySent = 0;
        ++requests;
    }
};

thread_local Connection* currentConnection = nullptr;

// What a read or a write on a connection came to when it moved no bytes.
constexpr ssize_t kAgain = -1;   // nothing now: wait for the socket
constexpr ssize_t kFailed = -2;  // the connection is broken

ssize_t receivePlain(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kAgain : kFailed;
    }
}

// Reads what has arrived on the connection (decrypted under TLS): a count, 0 when the client ended its side,
// kAgain or kFailed.
ssize_t receive(Connection& c, char* buffer, size_t size) {
    if (!c.ssl) return receivePlain(c.fd, buffer, size);
    ERR_clear_error();
    const int n = SSL_read(c.ssl, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n > 0) return n;
    switch (SSL_get_error(c.ssl, n)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return kAgain;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            ERR_clear_error();
            return kFailed;
    }
}

// Writes what the connection takes now: a count, kAgain (`wantRead` when TLS must read before it can write),
// or kFailed. A TLS write that waited is repeated with the same bytes, as TLS requires.
ssize_t transmit(Connection& c, const char* data, size_t size, bool& wantRead) {
    wantRead = false;
    if (!c.ssl) {
        for (;;) {
            const ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? kAgain : kFailed;
        }
    }
    if (size == 0) return 0;
    ERR_clear_error();
    const int n = SSL_write(c.ssl, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n > 0) return n;
    switch (SSL_get_error(c.ssl, n)) {
        case SSL_ERROR_WANT_READ:
            wantRead = true;
            return kAgain;
        case SSL_ERROR_WANT_WRITE:
            return kAgain;
        default:
            ERR_clear_error();
            return kFailed;
    }
}

// Sends what the connection takes now, without waiting (the engine's own short answers fit a socket buffer).
void sendNow(Connection& c, const std::string& bytes) {
    bool wantRead = false;
    [[maybe_unused]] ssize_t n = transmit(c, bytes.data(), bytes.size(), wantRead);
}

// What httplib reads a request from and writes its answer to: the request's bytes gathered by the connection
// thread (nothing past them, so a request can never run into the next one), and the socket.
class RequestStream : public httplib::Stream {
  public:
    RequestStream(Connection& connection, size_t length, int stopFd)
        : c_(connection), length_(std::min(length, connection.in.size())), stopFd_(stopFd) {}

    size_t consumed() const { return length_; }

    bool is_readable() const override { return offset_ < length_; }
    bool is_writable() const override {
        return !c_.dropped && waitFor(POLLOUT, Clock::now() + kWriteTimeout);
    }

    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, length_ - offset_);
        std::memcpy(ptr, c_.in.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (c_.dropped) return -1;
        if (c_.truncating) return writeTruncated(ptr, size);
        return send(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(c_.fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(c_.fd, false, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

  private:
    // Bytes of the body that still go out when an answer is cut short: enough to look like the start of an
    // answer.
    static constexpr size_t kTruncatedBodyBytes = 16;
    static constexpr uint32_t kHeadEnd = 0x0D0A0D0A;  // the blank line "\r\n\r\n" that ends the head

    // Waits until the socket is ready for `events`, the server stops, or the deadline passes; true only for
    // the first.
    bool waitFor(short events, Clock::time_point deadline) const {
        pollfd fds[2] = {{c_.fd, events, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            const int n = ::poll(fds, 2, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[1].revents != 0) return false;
            return (fds[0].revents & events) != 0;
        }
    }

    // Writes what the socket takes; a client that takes nothing for the write timeout loses its answer.
    ssize_t send(const char* ptr, size_t size) {
        const auto deadline = Clock::now() + kWriteTimeout;
        for (;;) {
            bool wantRead = false;
            const ssize_t n = transmit(c_, ptr, size, wantRead);
            if (n >= 0) return n;
            if (n == kFailed || !waitFor(wantRead ? POLLIN : POLLOUT, deadline)) return -1;
        }
    }

    // Lets the head through (up to its blank line), then kTruncatedBodyBytes of the body, then drops the
    // connection. The caller is told everything was written, so it finishes the answer as usual.
    ssize_t writeTruncated(const char* ptr, size_t size) {
        size_t allowed = 0;
        while (allowed < size && c_.headTail != kHeadEnd) {
            c_.headTail = (c_.headTail << 8) | static_cast<unsigned char>(ptr[allowed++]);
        }
        if (c_.headTail == kHeadEnd) {
            const size_t body = std::min(size - allowed, kTruncatedBodyBytes - c_.bodySent);
            c_.bodySent += body;
            allowed += body;
        }
        for (size_t sent = 0; sent < allowed;) {
            const ssize_t n = send(ptr + sent, allowed - sent);
            if (n < 0) return -1;
            sent += static_cast<size_t>(n);
        }
        if (c_.bodySent == kTruncatedBodyBytes) c_.dropped = true;
        return static_cast<ssize_t>(size);
    }

    Connection& c_;
    size_t length_;
    size_t offset_ = 0;
    int stopFd_;
};

}  // namespace

struct HttpEngine::Core {
    Core(HttpEngine& engine, const Limits& limits) : engine(engine), limits(limits) {
        framing.maxBody = limits.maxBody;
        maxBuffered = framing.maxHead + framing.maxBody + (128 << 10);
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epollFd < 0 || wakeFd < 0 || stopFd < 0) {
            closeFds();
            throw std::system_error(errno, std::generic_category(), "cannot watch connections");
        }
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wake);
        try {
            for (int i = 0; i < std::max(1, limits.workers); ++i) workers.emplace_back([this] { work(); });
            watcher = std::thread([this] { watch(); });
        } catch (...) {
            stopThreads();
            closeFds();
            throw;
        }
    }

    ~Core() {
        stopThreads();
        closeFds();
    }

    void closeFds() {
        for (int* fd : {&epollFd, &wakeFd, &stopFd}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    void signal(int fd) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof(one));
    }

    // Ends both kinds of threads and closes every connection still open. Safe to call twice.
    void stopThreads() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (stopFd >= 0) signal(stopFd);
        if (wakeFd >= 0) signal(wakeFd);
        readyCv.notify_all();
        if (watcher.joinable()) watcher.join();
        for (std::thread& worker : workers) {
            if (worker.joinable()) worker.join();
        }
        workers.clear();
        std::vector<Connection*> left;
        {
            std::lock_guard lock(mutex);
            left.assign(ready.begin(), ready.end());
            left.insert(left.end(), handedBack.begin(), handedBack.end());
            ready.clear();
            handedBack.clear();
        }
        left.insert(left.end(), watched.begin(), watched.end());
        watched.clear();
        for (Connection* c : left) close(c);
    }

    // From httplib's accept thread: counts the connection against the limits and passes it to the connection
    // thread, with a refusal to send when it is one too many.
    void adopt(int sock) {
        const int flags = ::fcntl(sock, F_GETFL);
        ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
        // Answers go out in two pieces (head, then body); without this the second waits for a delayed ACK.
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string ip;
        int port = 0;
        addressOf(sock, true, ip, port);
        std::unique_lock lock(mutex);
        if (stopping) {
            lock.unlock();
            ::close(sock);
            return;
        }
        if (open >= limits.maxConnections) {
            lock.unlock();
            // Past the total there is no room even to linger: a short answer, then the connection ends. Under
            // TLS not even the answer, which would need a handshake first.
            if (!limits.tls)
                sendNowPlain(sock, engineAnswer(503, "The server has too many open connections."));
            ::shutdown(sock, SHUT_WR);
            ::close(sock);
            return;
        }
        SSL* ssl = nullptr;
        if (limits.tls) {
            ssl = SSL_new(limits.tls.get());
            if (!ssl || SSL_set_fd(ssl, sock) != 1) {
                lock.unlock();
                SSL_free(ssl);
                ERR_clear_error();
                ::close(sock);
                return;
            }
            SSL_set_accept_state(ssl);
        }
        int& fromClient = perClient[ip];
        const bool admitted = fromClient < limits.maxConnectionsPerClient;
        if (admitted) ++fromClient;
        ++open;
        auto* c = new Connection(sock, ssl, ip, admitted);
        if (!admitted)
            c->pendingAnswer = engineAnswer(429, "Too many connections from this address at once.");
        handedBack.push_back(c);
        lock.unlock();
        signal(wakeFd);
    }

    void close(Connection* c, bool withReset = false) {
        if (withReset) {
            // A zero linger time makes close() send a reset instead of the orderly end of the stream.
            ::linger abort{1, 0};
            ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        ::close(c->fd);
        {
            std::lock_guard lock(mutex);
            --open;
            if (c->admitted) {
                auto it = perClient.find(c->ip);
                if (it != perClient.end() && --it->second <= 0) perClient.erase(it);
            }
        }
        delete c;
    }

    // --- The connection thread: reads every waiting connection, hands whole requests to the workers. ---

    void watch() {
        blockBrokenPipeSignal();
        epoll_event events[64];
        auto lastSweep = Clock::now();
        for (;;) {
            const int n = ::epoll_wait(epollFd, events, 64, kSweepMs);
            if (isStopping()) break;
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[i].data.ptr);
                if (c == nullptr) {
                    uint64_t count = 0;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof(count));
                    continue;
                }
                if (watched.count(c) == 0) continue;
                if (c->phase == Connection::Phase::Handshaking) {
                    handshake(c);
                } else {
                    readFrom(c);
                }
            }
            takeHandedBack();
            if (Clock::now() - lastSweep >= std::chrono::milliseconds(kSweepMs)) {
                lastSweep = Clock::now();
                sweep();
            }
        }
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void startWatching(Connection* c) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.ptr = c;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &event);
        c->watchingWrites = false;
        watched.insert(c);
    }

    // The handshake may wait for the socket to take its bytes as well as for the client's.
    void watchWrites(Connection* c, bool writes) {
        if (c->watchingWrites == writes) return;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | (writes ? EPOLLOUT : 0u);
        event.data.ptr = c;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c->fd, &event);
        c->watchingWrites = writes;
    }

    // Moves the TLS handshake on as far as the client's bytes allow, never waiting. Once done, a connection
    // past its address's limit gets its refusal; any other waits for its first request, which may have come
    // right behind the handshake.
    void handshake(Connection* c) {
        ERR_clear_error();
        const int rc = SSL_do_handshake(c->ssl);
        if (rc != 1) {
            const int why = SSL_get_error(c->ssl, rc);
            ERR_clear_error();
            if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
                watchWrites(c, why == SSL_ERROR_WANT_WRITE);
                return;
            }
            stopWatching(c);
            close(c);
            return;
        }
        watchWrites(c, false);
        if (!c->pendingAnswer.empty()) {
            sendNow(*c, c->pendingAnswer);
            c->pendingAnswer.clear();
            linger(c);
            return;
        }
        c->phase = Connection::Phase::Waiting;
        c->deadline = Clock::now() + kKeepAliveTime;
        readFrom(c);
    }

    void stopWatching(Connection* c) {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
        watched.erase(c);
    }

    // New connections and those whose answer is written come back here.
    void takeHandedBack() {
        std::vector<Connection*> back;
        {
            std::lock_guard lock(mutex);
            back.swap(handedBack);
        }
        for (Connection* c : back) {
            if (c->phase == Connection::Phase::Handshaking) {
                // The handshake counts against the request deadline: a client cannot hold a connection
                // longer by handshaking slowly than by sending its request slowly.
                c->deadline = Clock::now() + limits.requestRead;
                startWatching(c);
                handshake(c);
            } else if (!c->pendingAnswer.empty()) {
                sendNow(*c, c->pendingAnswer);
                c->pendingAnswer.clear();
                startWatching(c);
                linger(c);
            } else if (c->closing) {
                startWatching(c);
                linger(c);
            } else {
                c->phase = Connection::Phase::Waiting;
                c->deadline = Clock::now() + (c->in.empty() ? kKeepAliveTime : limits.requestRead);
                startWatching(c);
                if (c->ssl && SSL_pending(c->ssl) > 0) {
                    readFrom(c);  // decrypted bytes wait inside TLS, where the socket cannot signal them
                } else if (!c->in.empty()) {
                    frame(c);  // a request sent right behind the last one
                }
            }
        }
    }

    void linger(Connection* c) {
        c->phase = Connection::Phase::Lingering;
        if (c->ssl) {
            // TLS's own closing message, so the client can tell the end of the answer from a cut.
            ERR_clear_error();
            SSL_shutdown(c->ssl);
            ERR_clear_error();
        }
        ::shutdown(c->fd, SHUT_WR);
        c->in.clear();
        c->in.shrink_to_fit();
        c->deadline = Clock::now() + kLingerTime;
        c->lastRead = Clock::now();
    }

    void readFrom(Connection* c) {
        char piece[kReadPiece];
        const bool wasEmpty = c->in.empty();
        const bool lingering = c->phase == Connection::Phase::Lingering;
        for (;;) {
            if (!lingering && c->in.size() >= maxBuffered) break;
            // What a lingering client still sends is dropped unread, TLS or not.
            const ssize_t n =
                lingering ? receivePlain(c->fd, piece, sizeof(piece)) : receive(*c, piece, sizeof(piece));
            if (n == kAgain) break;
            if (n <= 0) {
                // The client ended its side. A whole request before that is still answered (a client may send
                // its request and shut down writing); anything else ends the connection.
                if (lingering || c->in.empty() || n < 0) {
                    stopWatching(c);
                    close(c);
                    return;
                }
                c->peerClosed = true;
                break;
            }
            c->lastRead = Clock::now();
            if (lingering) {
                c->lingered += static_cast<size_t>(n);
                if (c->lingered > kLingerMaxBytes) {
                    stopWatching(c);
                    close(c);
                    return;
                }
                continue;
            }
            c->in.append(piece, static_cast<size_t>(n));
        }
        if (lingering) return;
        // The request's deadline starts with its first byte.
        if (wasEmpty && !c->in.empty()) c->deadline = Clock::now() + limits.requestRead;
        // A connection handed to a worker is the worker's from then on: it may be answered and closed before
        // this thread looks at it again.
        if (frame(c) == Framed::HandedToWorker) return;
        // Nothing more will come to finish the request.
        if (c->peerClosed && c->phase == Connection::Phase::Waiting) {
            stopWatching(c);
            close(c);
        }
    }

    enum class Framed { KeptHere, HandedToWorker };

    // Hands a whole request to the workers; anything else stays with the connection thread (still arriving,
    // or refused and lingering).
    Framed frame(Connection* c) {
        RequestFrame found = frameRequest(c->in, framing);
        switch (found.kind) {
            case RequestFrame::Kind::Incomplete:
                if (found.awaitsContinue && !c->continueSent) {
                    sendNow(*c, "HTTP/1.1 100 Continue\r\n\r\n");
                    c->continueSent = true;
                    c->in.erase(found.expectBegin, found.expectEnd - found.expectBegin);
                }
                // Cannot happen within the framing limits; refused rather than read without end.
                if (c->in.size() >= maxBuffered) refuse(c, 413, "The request is too large.");
                return Framed::KeptHere;
            case RequestFrame::Kind::Refused:
                refuse(c, found.status, found.reason);
                return Framed::KeptHere;
            case RequestFrame::Kind::Complete:
            case RequestFrame::Kind::Unframed:
                break;
        }
        stopWatching(c);
        c->frame = found;
        c->phase = Connection::Phase::Busy;
        {
            std::lock_guard lock(mutex);
            ready.push_back(c);
        }
        readyCv.notify_one();
        return Framed::HandedToWorker;
    }

    void refuse(Connection* c, int status, const char* reason) {
        sendNow(*c, engineAnswer(status, reason));
        linger(c);
    }

    // Ends what is past its time: an idle connection quietly, a request that is still arriving with 408, a
    // lingering connection when its client has gone quiet.
    void sweep() {
        const auto now = Clock::now();
        std::vector<Connection*> expired;
        for (Connection* c : watched) {
            const bool lingerOver =
                c->phase == Connection::Phase::Lingering && now - c->lastRead >= kLingerQuiet;
            if (now >= c->deadline || lingerOver) expired.push_back(c);
        }
        for (Connection* c : expired) {
            if (c->phase == Connection::Phase::Waiting && !c->in.empty()) {
                refuse(c, 408, "The request did not arrive whole in time.");
                continue;
            }
            stopWatching(c);
            close(c);
        }
    }

    // --- The workers: each takes a whole request, runs it through httplib, and hands the connection back.
    // ---

    void work() {
        blockBrokenPipeSignal();
        for (;;) {
            Connection* c = nullptr;
            {
                std::unique_lock lock(mutex);
                readyCv.wait(lock, [this] { return stopping || !ready.empty(); });
                if (stopping) return;
                c = ready.front();
                ready.pop_front();
            }
            serve(c);
        }
    }

    void serve(Connection* c) {
        const bool unframed = c->frame.kind == RequestFrame::Kind::Unframed;
        RequestStream stream(*c, unframed ? c->in.size() : c->frame.length, stopFd);
        c->startRequest();
        const bool lastOne = c->requests >= engine.keep_alive_max_count_ || isStopping();
        bool closed = false;
        currentConnection = c;
        const bool ok = engine.handle(stream, lastOne || unframed, closed);
        currentConnection = nullptr;
        if (c->reset) {
            close(c, true);
            return;
        }
        c->closing = !ok || closed || lastOne || unframed || c->peerClosed || c->dropped ||
                     c->closeAfterAnswer || c->truncating;
        if (!c->closing) {
            c->in.erase(0, stream.consumed());
            c->continueSent = false;
        }
        {
            std::lock_guard lock(mutex);
            handedBack.push_back(c);
        }
        signal(wakeFd);
    }

    HttpEngine& engine;
    const Limits limits;
    FramingLimits framing;
    size_t maxBuffered = 0;
    int epollFd = -1;
    int wakeFd = -1;  // wakes the connection thread; emptied by it
    int stopFd = -1;  // stays set once the server stops, so every wait that includes it ends

    std::mutex mutex;  // guards what follows up to the threads
    bool stopping = false;
    std::condition_variable readyCv;
    std::deque<Connection*> ready;        // whole requests waiting for a worker
    std::vector<Connection*> handedBack;  // new connections and answered ones, for the connection thread
    std::unordered_map<std::string, int> perClient;
    int open = 0;

    std::unordered_set<Connection*> watched;  // the connection thread's own
    std::thread watcher;
    std::vector<std::thread> workers;
};

HttpEngine::HttpEngine(const Limits& limits) {
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_keep_alive_max_count(kKeepAliveMaxRequests);
    set_payload_max_length(limits.maxBody);
    new_task_queue = [] { return new HandOver(); };
    core_ = std::make_unique<Core>(*this, limits);
}

HttpEngine::~HttpEngine() {
    shutdown();
}

void HttpEngine::shutdown() {
    if (!core_) return;
    stop();
    core_->stopThreads();
}

void HttpEngine::deepenAcceptQueue() {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

bool HttpEngine::handle(httplib::Stream& stream, bool closeAfter, bool& closed) {
    return process_request(stream, closeAfter, closed, nullptr);
}

bool HttpEngine::process_and_close_socket(socket_t sock) {
    core_->adopt(sock);
    return true;
}

void HttpEngine::dropCurrentConnection() {
    if (currentConnection) currentConnection->dropped = true;
}

void HttpEngine::closeAfterCurrentAnswer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (currentConnection) currentConnection->closeAfterAnswer = true;
}

void HttpEngine::resetCurrentConnection() {
    if (currentConnection) {
        currentConnection->dropped = true;
        currentConnection->reset = true;
    }
}

void HttpEngine::truncateCurrentAnswer() {
    if (currentConnection) currentConnection->truncating = true;
}

bool HttpEngine::currentRequestOpenedConnection() {
    return currentConnection && currentConnection->requests == 1;
}

}  // namespace sandbox
