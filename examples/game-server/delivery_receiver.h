// The game server's side of the delivery notices: checks that a notice was signed by the sandbox server with
// the game's secret, recently, and grants what it tells of once per delivery id, durably (SQLite), before it
// answers 2xx. A notice that comes again (the sandbox retries until it hears 2xx, and a QA lead may re-send
// one) is answered 2xx without a second grant.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace game_server {

// What the game granted for one notice.
struct Grant {
    std::string deliveryId;
    std::string outTradeNo;
    std::string uid;
    std::string roleid;
    std::string productid;
    int64_t amount = 0;  // hundredths
    int64_t grantedAt = 0;
};

// The answer to one notice: an HTTP status and a short message.
struct Verdict {
    int status = 0;
    std::string message;
    bool granted = false;  // this notice granted something (false for a repeat and for a refusal)
};

class DeliveryReceiver {
  public:
    struct Options {
        std::string databasePath;
        std::string secret;
        // How far a notice's timestamp may be from this server's clock, either way, in seconds.
        int64_t windowSeconds = 300;
    };

    static std::unique_ptr<DeliveryReceiver> open(const Options& options, std::string* error);
    ~DeliveryReceiver();
    DeliveryReceiver(const DeliveryReceiver&) = delete;
    DeliveryReceiver& operator=(const DeliveryReceiver&) = delete;

    // One notice: the values of the "X-Corvane-Timestamp" and "X-Corvane-Signature" headers, the body as
    // received, and this server's clock (Unix seconds).
    Verdict receive(const std::string& timestamp, const std::string& signature, const std::string& body,
                    int64_t now);

    std::vector<Grant> grants();

  private:
    DeliveryReceiver(sqlite3* db, Options options);
    bool signatureHolds(const std::string& timestamp, const std::string& signature,
                        const std::string& body) const;
    Verdict grantOnce(const Grant& grant);

    sqlite3* db_;
    Options options_;
    std::mutex mutex_;
};

}  // namespace game_server
