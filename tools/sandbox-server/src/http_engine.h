// The HTTP server under the sandbox: httplib parses and routes each request, around a connection core of our
// own. One thread watches every open connection and gathers each request's bytes as they arrive; only a whole
// request goes to a worker. A client that sends slowly, or keeps a connection open without sending, so holds
// a connection and a buffer, never a worker, and cannot keep other clients waiting. A request must still
// arrive whole within a deadline of its first byte, and open connections are bounded in all and per client
// address. The core also lets stop() end idle keep-alive connections at once, and lets a handler drop, reset
// or cut short its answer (the connection faults).
//
// With a TLS context every connection speaks TLS, inside this core: the handshake is driven by the same
// connection thread without blocking (a client that handshakes slowly holds a connection, never a worker, and
// must finish within the request deadline), and the client address stays the real peer's, so the limits per
// address and the loopback-only development endpoints judge the client and not a proxy in front.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace sandbox {

class HttpEngine : public httplib::Server {
  public:
    // The keep-alive time and the number of requests per connection are the ones announced in every answer.
    static constexpr int kKeepAliveSeconds = 5;
    static constexpr size_t kKeepAliveMaxRequests = 100000;
    // The head and body of one request must have arrived within this time of its first byte, unless the
    // limits say otherwise.
    static constexpr int kRequestReadSeconds = 10;

    struct Limits {
        int workers = 32;  // threads that run handlers
        // Open connections in all; past it a new one is answered 503 and closed.
        int maxConnections = 1024;
        // Open connections of one client address; past it a new one is answered 429 and closed.
        int maxConnectionsPerClient = 128;
        size_t maxBody = 1 << 20;  // a request body as sent; larger ones are answered 413
        // A request's head and body must have arrived within this time of its first byte; past it 408.
        std::chrono::milliseconds requestRead = std::chrono::seconds(kRequestReadSeconds);
        // Set: connections speak TLS with this context. A connection past the total limit is then closed
        // without an answer, since there is no room to handshake for one.
        std::shared_ptr<SSL_CTX> tls;
    };

    // Starts the workers and the connection thread. Throws std::system_error when they cannot be started.
    explicit HttpEngine(const Limits& limits);
    ~HttpEngine() override;

    // After binding: lets the system queue as many connections not yet accepted as it allows. httplib listens
    // with a queue of 5, so a burst of clients connecting at once would see their connections dropped and
    // retried a second or more later.
    void deepenAcceptQueue();
    // Ends the accept loop, every connection and the threads; the caller then joins the thread that runs
    // listen.
    void shutdown();
    // Called from inside a handler: the connection closes without the answer being written.
    static void dropCurrentConnection();
    // Called from the error handler for a request that could not be read: the answer says "Connection: close"
    // and the connection ends after it, since what follows on it cannot be trusted to start a request.
    static void closeAfterCurrentAnswer(httplib::Response& res);
    // Called from inside a handler: the connection is reset (TCP RST) without the answer being written.
    static void resetCurrentConnection();
    // Called from inside a handler: the answer's head goes out whole, its body only in part, then the
    // connection closes (the client sees a body shorter than its announced length).
    static void truncateCurrentAnswer();
    // Called from inside a handler: true when the request being handled is the first of its connection (a
    // client that sent it on a kept-alive connection gets false).
    static bool currentRequestOpenedConnection();

  private:
    struct Core;
    // httplib's accept loop hands each accepted socket here; it joins the watched connections at once.
    bool process_and_close_socket(socket_t sock) override;
    bool handle(httplib::Stream& stream, bool closeAfter, bool& closed);

    std::unique_ptr<Core> core_;
};

}  // namespace sandbox
