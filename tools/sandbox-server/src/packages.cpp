// Activation and the country list: "/packages/detail" and "/packages/countrys".
#include "countries.h"
#include "endpoints.h"

namespace sandbox {

// Records the device only when "devid" is given, storing any "actived" other than "1" as "0", then
// answers the activation settings built for this server's base URL.
Answer packageDetail(EndpointContext& ctx, const EndpointRequest& req) {
    const std::string devid = req.field("devid");
    if (!devid.empty()) ctx.store.recordDevice(devid, req.field("actived") == "1" ? "1" : "0", ctx.now);
    return success(ctx.config->activationFor(ctx.baseUrl));
}

// A configured "countries" value that is absent or not an array falls back to the built-in list.
Answer packageCountries(EndpointContext& ctx, const EndpointRequest&) {
    const Json& configured = ctx.config->countries;
    return success(configured.is_array() ? configured : builtInCountries());
}

}  // namespace sandbox
