// The HTTP server under the sandbox: httplib's request parsing and routing, with a connection loop of our own
// so that stop() ends idle keep-alive connections at once (tests stop a server in every destructor), a
// handler can drop its connection without an answer (the "close" fault), and no client can hold the workers:
// a request must arrive whole within a deadline (a sender of one byte every few seconds is cut off), and one
// client address holds at most a few connections at a time.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sandbox {

class HttpEngine : public httplib::Server {
  public:
    // The keep-alive time and the number of requests per connection are the ones announced in every answer.
    static constexpr int kKeepAliveSeconds = 5;
    static constexpr size_t kKeepAliveMaxRequests = 100000;

    // Connections from one client address beyond `maxConnectionsPerClient` are answered 429 and closed. The
    // head and body of one request must have arrived within `requestReadTime` of its first byte.
    HttpEngine(int maxConnectionsPerClient, std::chrono::milliseconds requestReadTime);
    ~HttpEngine() override;

    // Ends the accept loop and wakes every connection; the caller then joins the thread that runs listen.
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
    bool process_and_close_socket(socket_t sock) override;
    bool serveConnection(socket_t sock);  // true when the connection is to be reset
    bool admitClient(const std::string& ip);
    void releaseClient(const std::string& ip);

    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    const int maxConnectionsPerClient_;
    const std::chrono::milliseconds requestReadTime_;
    std::mutex clientsMutex_;
    std::unordered_map<std::string, int> openPerClient_;
};

}  // namespace sandbox
