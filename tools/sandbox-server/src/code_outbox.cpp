#include "code_outbox.h"

#include "phone_number.h"

namespace sandbox {

namespace {

// Expired codes are swept now and then, so the outbox stays as small as the codes that can still be used.
constexpr size_t kDeliveriesPerSweep = 256;

}  // namespace

void CodeOutbox::deliver(const std::string& address, DeliveredCode code, int64_t now) {
    std::lock_guard lock(mutex_);
    codes_[address] = std::move(code);
    if (++deliveriesSinceSweep_ >= kDeliveriesPerSweep) dropExpired(now);
}

void CodeOutbox::dropExpired(int64_t now) {
    deliveriesSinceSweep_ = 0;
    for (auto it = codes_.begin(); it != codes_.end();) {
        it = it->second.expiresAt <= now ? codes_.erase(it) : std::next(it);
    }
}

std::optional<DeliveredCode> CodeOutbox::newest(const std::string& address) const {
    std::lock_guard lock(mutex_);
    if (auto it = codes_.find(address); it != codes_.end()) return it->second;
    auto digits = phoneDigits(address);
    if (!digits) return std::nullopt;
    std::optional<DeliveredCode> found;
    for (const auto& [key, code] : codes_) {
        auto phone = PhoneNumber::fromKey(key);
        if (phone && phone->digits == *digits && (!found || code.id > found->id)) found = code;
    }
    return found;
}

}  // namespace sandbox
