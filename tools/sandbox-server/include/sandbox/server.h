// The sandbox server as a library: a local publisher server that speaks the request envelope and the eight
// endpoints, for the demo, the SDK's tests and a studio's laptop. Tests start it in-process on port 0 with a
// temporary data folder and drive its failure paths through the helpers below; the `corvane-sandbox`
// executable is a thin command line around the same class.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    // Folder of the SQLite file. Empty keeps everything in memory, which suits tests that need no restart.
    std::string dataDir;
    // A PostgreSQL database ("postgresql://user@host:port/name?..."), in place of the SQLite file: several
    // server processes on one database serve one address together. Empty keeps the data in SQLite.
    std::string database;
    // JSON configuration a developer edits; empty uses the built-in defaults (those of the example file).
    std::string configPath;
    // PEM private key of the envelope; empty uses the project's development key.
    std::string keyPath;
    // PEM public key of the store that signs app receipts; empty uses the project's development store key.
    std::string storeKeyPath;
    // PEM public key of the sign-in services (Google, Apple, Facebook) that sign the identity tokens a
    // sign-in is believed by; empty uses the project's development key, the one the platform's sign-in
    // stand-ins sign with by default.
    std::string signInKeyPath;
    // The development endpoints (/dev/codes/latest, /dev/faults, /dev/config) hand out live verification
    // codes and change the server's behaviour: on by default, for loopback clients only.
    // `devEndpointsForAnyClient` opens them to every client, for a team that shares a server on a network it
    // trusts.
    bool devEndpoints = true;
    bool devEndpointsForAnyClient = false;
    // The web console at /console is off unless a console password is set: here (the command line's
    // --console-password-file), or as its PBKDF2 hash (what `corvane-sandbox --hash-console-password`
    // prints), else in the settings' "console" section. With one, every client may reach the console's
    // log-in.
    std::string consolePassword;
    std::string consolePasswordHash;
    // Workers that run the handlers. A connection holds one only while its whole request is being handled:
    // idle connections and requests still arriving wait without one.
    int threads = 32;
    // Open connections in all; past it a new one is answered 503 and closed.
    int maxConnections = 1024;
    // Open connections one client address may hold; past it a new one is answered 429 and closed.
    // 0: an eighth of maxConnections, at least 4.
    int maxConnectionsPerClient = 0;
    // A request's head and body must have arrived within this time of its first byte; past it the request is
    // answered 408 and its connection ends. A slow sender holds a connection for at most this long.
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(10);
    // HTTPS instead of plain HTTP. With a certificate and key (PEM; the certificate file may hold its chain
    // after it) the server presents them. Without, it keeps a development certificate authority in the data
    // folder ("tls/authority.pem", created on first start) and presents a certificate it signs for
    // localhost, 127.0.0.1, ::1 and the listening host (every address of this machine for a wildcard host)
    // and `tlsNames`; a device or machine that trusts the authority's certificate trusts the server. A
    // certificate and key given turn TLS on by themselves.
    bool tls = false;
    std::string tlsCertificatePath;
    std::string tlsKeyPath;
    std::vector<std::string> tlsNames;
    // Receives one line per request (endpoint, code, latency). Unset writes to standard error.
    std::function<void(const std::string&)> logSink;
    bool quiet = false;  // drop the request lines altogether (load tests)
};

// What the server last received on one endpoint, kept in memory for tests that check what the SDK sent.
struct ReceivedRequest {
    std::string method;
    std::map<std::string, std::string> fields;  // the decrypted parameter text
    std::string tokenHeader;                    // "token" / "Token", whichever spelling arrived
    bool envelopeOk = false;
};

// What the server holds, read back for tests that assert on it (uids as text, money in hundredths).
struct HeldAccount {
    std::string uid;
    std::string username;
    std::map<std::string, std::string> bindings;  // kind ("email", "mobile", "google", ...) -> value
};

struct HeldOrder {
    std::string orderNumber;  // out_trade_no
    std::string uid;
    std::string productId;
    std::string money;   // as the order was created
    std::string status;  // "created" or "paid"
};

struct HeldCredit {
    std::string transactionId;
    std::string orderNumber;
    std::string uid;
    int64_t amount = 0;  // hundredths
    std::string environment;
    std::string source;  // "live", "stored" (a receipt resent later) or "web"
};

// One attempt to post a delivery notice to the game's server. Times are the server's clock in milliseconds
// since the epoch (advanceTime moves it).
struct DeliveryAttemptInfo {
    int64_t startedAtMs = 0;
    std::optional<int64_t> finishedAtMs;  // none: in flight, or the server stopped before it knew
    int status = 0;                       // the HTTP status the game's server answered; 0: no answer
    std::string error;                    // why it was no delivery; empty for a 2xx
    int64_t latencyMs = 0;
};

// A delivery notice: one per credited order, posted until the game's server answers 2xx.
struct DeliveryInfo {
    std::string id;  // the delivery id, the game server's key for granting once
    std::string outTradeNo;
    std::string transactionId;
    std::string url;
    std::string body;               // the notice's JSON, as posted
    std::string state;              // "pending", "sending", "delivered" or "failed" (the attempts ran out)
    int64_t attemptsThisRound = 0;  // a re-send starts a new round
    int64_t createdAtMs = 0;
    int64_t dueAtMs = 0;  // pending: the next attempt; sending: when its claim lapses
    std::optional<int64_t> deliveredAtMs;
    std::vector<DeliveryAttemptInfo> attempts;  // oldest first, every round
};

class Server {
  public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the store, loads key and configuration, binds and starts serving. False (with a line on the log)
    // when any of that fails.
    bool start();
    void stop();
    bool running() const;
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" ("https://" under TLS)
    // The development authority's certificate file, once started with one; empty otherwise.
    std::string tlsAuthorityPath() const;

    // Newest live verification code sent to an e-mail address or phone number. A phone number is given with
    // its country code as "+82 1012345678", or without it for the newest code sent to that number in any
    // country.
    std::optional<std::string> latestCode(const std::string& username) const;

    // Fault injection for the next `count` requests of one endpoint path (for example "/users/login"). A
    // close or reset falls on a request that opened its connection; one on a kept-alive connection gets that
    // connection closed unanswered, and the client's retry on a new connection takes the fault.
    void failNext(const std::string& endpoint, int count, int code, const std::string& msg = {});
    void httpStatusNext(const std::string& endpoint, int count, int status);  // bare HTTP status, empty body
    void delayNext(const std::string& endpoint, int count, std::chrono::milliseconds delay);
    void closeNext(const std::string& endpoint, int count);    // drop the connection without an answer
    void garbageNext(const std::string& endpoint, int count);  // HTTP 200 with a body that is not JSON
    void answerNext(const std::string& endpoint, int count,
                    const std::string& body);                   // HTTP 200 with this body
    void resetNext(const std::string& endpoint, int count);     // reset the connection (TCP RST), no answer
    void truncateNext(const std::string& endpoint, int count);  // the answer's body cut short, then closed
    void htmlErrorNext(const std::string& endpoint, int count,
                       int status);  // an HTML error page with the status
    // The request is handled (an order credited, an account bound), then the connection drops before the
    // answer leaves, as when a proxy dies after the server did its work.
    void closeAfterNext(const std::string& endpoint, int count);
    void clearFaults();

    // Replaces the whole configuration, or merges a JSON merge patch into it. False on text that is not a
    // JSON object; the configuration then stays as it was.
    bool setConfigJson(std::string_view json, std::string* error = nullptr);
    bool patchConfigJson(std::string_view patch, std::string* error = nullptr);
    std::string configJson() const;  // the effective configuration

    // Moves the server's clock forward (code expiry, rate limits) without waiting.
    void advanceTime(std::chrono::seconds by);

    // Revokes every session of an account; its next silent re-login is refused.
    void revokeSessions(const std::string& uid);

    int requestCount(const std::string& endpoint) const;
    std::optional<ReceivedRequest> lastRequest(const std::string& endpoint) const;
    // Credits booked by receipt verification or web payment: how many, and their sum in hundredths.
    int64_t creditCount(const std::string& uid = {}) const;
    int64_t creditedMoney(const std::string& uid = {}) const;

    // Everything the server holds, oldest first; empty while it is not started.
    std::vector<HeldAccount> accounts() const;
    std::vector<HeldOrder> orders() const;
    std::vector<HeldCredit> credits() const;

    // The delivery notices, newest first (of one order when `outTradeNo` is given), with their attempts.
    std::vector<DeliveryInfo> deliveries(const std::string& outTradeNo = {}, int limit = 100) const;
    // Sends a notice again now, with a fresh round of attempts and the same delivery id. False for an
    // unknown notice or one in flight.
    bool resendDelivery(const std::string& deliveryId);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The development key path compiled in (the project's copy of the key pair).
std::string defaultKeyPath();

}  // namespace sandbox
