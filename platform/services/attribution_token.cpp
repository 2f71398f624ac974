/*
 * Holds one process-wide attribution token source behind a mutex. current() lazily installs a
 * default that reads the profile on every call, and install replaces it. After install with null,
 * the next current() creates a fresh default.
 */
#include "platform/services/attribution_token.h"

#include "platform/services/service_support.h"

#include <mutex>

namespace platform {

namespace {

class ProfileAttributionTokenSource : public AttributionTokenSource {
  public:
    std::optional<std::string> attributionToken() override {
        // Read on every call, so a profile change shows up without reinstalling the source.
        return nonEmptyText(services_support::profileValue("attributionToken"));
    }
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AttributionTokenSource>& installed() {
    static std::shared_ptr<AttributionTokenSource> p;
    return p;
}

}  // namespace

std::shared_ptr<AttributionTokenSource> AttributionTokenSource::current() {
    std::lock_guard lock(installMutex());
    // Created under the lock, so concurrent first callers share one default instance.
    if (!installed()) installed() = std::make_shared<ProfileAttributionTokenSource>();
    return installed();
}

void AttributionTokenSource::install(std::shared_ptr<AttributionTokenSource> stand_in) {
    std::lock_guard lock(installMutex());
    installed() = std::move(stand_in);
}

}  // namespace platform
