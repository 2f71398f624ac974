// The attribution token of the ad-attribution framework (available from system 14.3 on). The device subsystem
// reads it for every request; the token itself is the profile's "attributionToken" text. A profile without
// one makes the framework answer with an error, as a device without the service does.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

class AttributionTokenSource {
  public:
    virtual ~AttributionTokenSource() = default;
    // The token, or nothing with an error. Callers check the system version first: the call does not exist
    // before 14.3.
    virtual std::optional<std::string> attributionToken() = 0;

    static std::shared_ptr<AttributionTokenSource> current();
    static void install(std::shared_ptr<AttributionTokenSource> stand_in);  // null restores the default
};

}  // namespace platform
