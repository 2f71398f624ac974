// The sender of delivery notices: a thread that claims the notices that are due, posts each to its game
// server, records the attempt, and schedules the next one with exponential backoff and jitter until a 2xx or
// the attempt limit. The queue lives in the store, so it survives a kill at any moment: a notice claimed but
// never answered is claimed again once its lease runs out (at least once; the delivery id lets the game's
// server grant once). Several processes on one database share the queue through the same claims.
#pragma once

#include "config.h"
#include "store.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace httplib {
class Client;
}
struct x509_store_st;

namespace sandbox {

class DeliverySender {
  public:
    struct Hooks {
        std::function<std::shared_ptr<const Config>()> config;  // read afresh for every round
        std::function<int64_t()> nowMs;                         // the server's clock
        std::function<void(const std::string&)> log;
    };

    DeliverySender(Store& store, Hooks hooks);
    ~DeliverySender();
    DeliverySender(const DeliverySender&) = delete;
    DeliverySender& operator=(const DeliverySender&) = delete;

    void start();
    // Cuts an attempt in flight short and returns; the notices it held are due again at once.
    void stop();
    // A notice was queued: look at once instead of at the next poll.
    void wake();

  private:
    struct PostResult {
        int status = 0;  // 0: no answer
        std::string error;
    };

    void run();
    void runRound();
    void deliver(const DeliverySettings& settings, const ClaimedDelivery& claimed);
    PostResult post(const DeliverySettings& settings, const ClaimedDelivery& claimed);
    int64_t retryDelayMs(const DeliverySettings& settings, int64_t attempt);
    bool stopping();
    // The authorities an https game server's certificate is checked against, with a reference for the caller.
    x509_store_st* authorities(const std::string& caFile);

    Store& store_;
    Hooks hooks_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool woken_ = false;
    httplib::Client* inFlight_ = nullptr;  // the client of the attempt being made, for stop()
    std::thread thread_;
    std::mt19937_64 random_;
    // Read once (the system's list is large) and shared by the attempts; read again when "ca_file" changes.
    x509_store_st* authorities_ = nullptr;
    std::string authoritiesFile_;
};

}  // namespace sandbox
