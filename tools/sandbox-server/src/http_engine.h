// The HTTP server under the sandbox: httplib's request parsing and routing, with a connection loop of our own so
// that stop() ends idle keep-alive connections at once (tests stop a server in every destructor) and a handler
// can drop its connection without an answer (the "close" fault).
#pragma once

#include <httplib.h>

#include <atomic>

namespace sandbox {

class HttpEngine : public httplib::Server {
public:
    HttpEngine();
    ~HttpEngine() override;

    // Ends the accept loop and wakes every connection; the caller then joins the thread that runs listen.
    void shutdown();
    // Called from inside a handler: the connection closes without the answer being written.
    static void dropCurrentConnection();
    // Called from inside a handler: the connection is reset (TCP RST) without the answer being written.
    static void resetCurrentConnection();
    // Called from inside a handler: the answer's head goes out whole, its body only in part, then the
    // connection closes (the client sees a body shorter than its announced length).
    static void truncateCurrentAnswer();

private:
    bool process_and_close_socket(socket_t sock) override;

    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
};

}  // namespace sandbox
