// Where the sandbox delivers verification codes. A real publisher server would send them by mail or text
// message; here a developer or a test reads them back (GET /dev/codes/latest, Server::latestCode). The
// database keeps only a hash of each code, so the readable code lives here, in memory, until it expires.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace sandbox {

struct DeliveredCode {
    int64_t id = 0;  // the code's row in the store, which says whether it is still live
    std::string code;
    int64_t expiresAt = 0;
};

class CodeOutbox {
  public:
    void deliver(const std::string& address, DeliveredCode code, int64_t now);

    // The newest code delivered to an address key. A phone number given without its country code
    // ("01012345678") matches the newest code sent to that number in any country.
    std::optional<DeliveredCode> newest(const std::string& address) const;

  private:
    void dropExpired(int64_t now);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, DeliveredCode> codes_;
    size_t deliveriesSinceSweep_ = 0;
};

}  // namespace sandbox
