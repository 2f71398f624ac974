// SandboxServer: the publisher's sandbox server inside the test process, on a free loopback port with a fresh
// data folder (SQLite), speaking the same protocol the SDK speaks to a live server. A test points the SDK at
// url(), reads the verification codes the server "sent", scripts its faults per endpoint, and asserts on what
// it holds: accounts and their bindings, orders, credits.
//
//   corvane::testing::SandboxServer server(app.serverSettings());
//   ASSERT_TRUE(server.start());
//   ... initSDK("2001", "1001", server.url(), ...); a guest login ...
//   EXPECT_EQ(server.accounts().size(), 1u);
//
// Settings are the server's JSON settings document (share/Corvane/sandbox-config.example.json shows every
// key); a patch is merged into the built-in defaults (JSON merge patch). Endpoints are named by their paths:
// "/packages/detail" (activation), "/packages/countrys", "/users/create" (guest), "/users/login",
// "/users/vendor" (sign-in services, binding), "/users/sendVerifyCode", "/orders/create", "/orders/iosPay"
// (a purchase's verification and credit); requestLog() shows one line per request.
//
// Thread-safe; the server answers on threads of its own.
#pragma once

#include "Corvane/Export.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ServerAccount {
    std::string uid;
    std::string username;
    std::map<std::string, std::string> bindings;  // kind ("email", "mobile", "google", "apple", ...) -> value
};

struct ServerOrder {
    std::string orderNumber;
    std::string uid;
    std::string productId;
    std::string money;   // as the order was created
    std::string status;  // "created" or "paid"
};

struct ServerCredit {
    std::string transactionId;
    std::string orderNumber;
    std::string uid;
    std::int64_t amount = 0;  // hundredths of the currency's unit
    std::string environment;  // "Sandbox", "Production", "web"
    std::string source;       // "live", "stored" (a receipt the app resent later) or "web"
};

class CORVANE_API SandboxServer {
  public:
    // `settings`: a JSON merge patch of the server's settings (empty: the defaults).
    explicit SandboxServer(const std::string& settings = {});
    ~SandboxServer();  // stops it and removes the data folder
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Starts listening on 127.0.0.1, on `port` or (0) the port it had before, else a free one. False when the
    // settings do not read or the port is taken (the reason is in requestLog()).
    bool start(int port = 0);
    // Picks a free loopback port for the next start without listening on it, so that url() names a server
    // that is down: the app launches against it, then the test starts the server. Answers the port.
    int choosePort();
    // Stops listening; what it holds stays in its data folder.
    void stop();
    // Stops and starts again on the same port, the same data and settings, as after a server restart.
    bool restart();
    bool running() const;
    int port() const;         // the port it listens (or last listened) on
    std::string url() const;  // "http://127.0.0.1:<port>": the activation address for initSDK
    const std::string& dataFolder() const;

    // Settings: merged into the current ones, or replacing them; false (nothing changed) on text that is no
    // JSON object or settings that do not read.
    bool patchSettings(const std::string& patch);
    bool replaceSettings(const std::string& settings);
    std::string settings() const;  // the effective settings document

    // The newest verification code still valid that was sent to an e-mail address or a phone number
    // ("+82 1012345678"); none when none was sent or it was used up.
    std::optional<std::string> latestCode(const std::string& address) const;

    // Faults for the next `count` requests of one endpoint, taken in the order they were added. Faults
    // scripted while the server is stopped wait for its next start; those not yet taken when it stops are
    // dropped. An answer refusing the request with the server's own code and message (the envelope's
    // "code"/"msg").
    void refuseNext(const std::string& endpoint, int count, int code, const std::string& message = {});
    // The connection dropped before the server did anything (nothing written).
    void dropBeforeWriteNext(const std::string& endpoint, int count = 1);
    // The request handled and its effect stored (an order credited, an e-mail bound), then the connection
    // dropped before the answer left.
    void dropAfterWriteNext(const std::string& endpoint, int count = 1);
    // The connection reset (TCP RST), no answer.
    void resetNext(const std::string& endpoint, int count = 1);
    // An HTML error page with this status, as a proxy in front of the server sends.
    void htmlErrorNext(const std::string& endpoint, int count = 1, int status = 503);
    // A bare HTTP status with an empty body.
    void httpStatusNext(const std::string& endpoint, int count, int status);
    // The answer only after `delay` (real time).
    void slowNext(const std::string& endpoint, int count, std::chrono::milliseconds delay);
    // No answer within the app's request time-out: the answer is held `beyond` past it (give the app a short
    // time-out with TestApp::setRequestTimeout; real time).
    void timeOutNext(const std::string& endpoint, int count, std::chrono::milliseconds requestTimeout,
                     std::chrono::milliseconds beyond = std::chrono::milliseconds(400));
    // An answer whose body is cut short, then the connection closed.
    void truncateNext(const std::string& endpoint, int count = 1);
    // HTTP 200 with a body that is not JSON, or with exactly this body.
    void garbageNext(const std::string& endpoint, int count = 1);
    void answerNext(const std::string& endpoint, int count, const std::string& body);
    void clearFaults();

    // Moves the server's clock on (code expiry, rate limits) without waiting.
    void advanceTime(std::chrono::seconds by);
    // Ends every session of the account: its next silent login is refused.
    void revokeSessions(const std::string& uid);

    // What it holds, oldest first.
    std::vector<ServerAccount> accounts() const;
    std::optional<ServerAccount> account(const std::string& uid) const;
    std::vector<ServerOrder> orders() const;
    std::vector<ServerCredit> credits() const;
    // Requests received on one endpoint (faulted ones included).
    int requestCount(const std::string& endpoint) const;
    // The fields of the newest request on one endpoint, as the server read them out of the request envelope
    // ("idfa", "devid", "gameid", ...): what the SDK sent. None before the first request.
    std::optional<std::map<std::string, std::string>> lastRequest(const std::string& endpoint) const;
    // One line per request: endpoint, answer, latency.
    std::vector<std::string> requestLog() const;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace corvane::testing
