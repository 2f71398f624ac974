// The order records inside the SDK: `OrderParams` (the order request's parameters: the ten `PayOrder` fields
// and "extension") and `OrderExtra` (what goes into "extension"), built from a game's `PayOrder` by the
// purchase coordinator; and the request dictionaries of the game's records.
#pragma once

#include "Corvane/PayOrder.h"
#include "Corvane/RoleInfo.h"
#include "platform/foundation/values.h"
#include "sdk/account/model_properties.h"

#include <optional>
#include <span>
#include <string>

namespace corvane {

struct OrderExtra {
    std::optional<std::string> attach;
    std::optional<std::string> cburl;
    static std::span<const ModelField<OrderExtra>> declaredFields();
};

struct OrderParams {
    std::optional<std::string> sid;
    std::optional<std::string> roleid;
    std::optional<std::string> rolename;
    std::optional<std::string> vip;
    std::optional<std::string> productid;
    std::optional<std::string> productname;
    std::optional<std::string> productdesc;
    std::optional<std::string> money;
    std::optional<std::string> attach;
    std::optional<std::string> cburl;
    std::optional<std::string> extension;  // pretty-printed JSON of the OrderExtra
    static std::span<const ModelField<OrderParams>> declaredFields();
};

// Builds OrderExtra and OrderParams from the game's order, with the two log lines of the JSON step.
OrderParams buildOrderParams(const PayOrder& order);

// The property dictionary of the game's order: its ten fields in declaration order, unset ones left out.
platform::Value payOrderDictionary(const PayOrder& order);

// The customer-service page fields of a role: "roleId", "roleName", "roleVipLevel", "serverName", "serverId",
// "sex", each only when set. The four convenience fields never appear.
platform::Value roleServiceFields(const RoleInfo& role);

}  // namespace corvane
