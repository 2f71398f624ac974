/*
 * Turns a game's PayOrder and RoleInfo into the SDK's request data: field tables for OrderExtra
 * and OrderParams that pair each key with a getter, the order parameters with their JSON
 * "extension", the order dictionary without it, and a role's service-page fields. Each table is a
 * function-local static array, built on the first call and handed out as a span over it, so the
 * span stays valid for the whole run.
 */
#include "sdk/pay/order_models.h"

#include "platform/foundation/system_log.h"
#include "sdk/ui/sdk_utils.h"

#include <array>

namespace corvane {

using platform::Value;

namespace {

// An unset field becomes an empty Value, not an empty string, so "missing" stays apart from "".
Value text(const std::optional<std::string>& value) {
    return value ? Value(*value) : Value();
}

}  // namespace

std::span<const ModelField<OrderExtra>> OrderExtra::declaredFields() {
    static const std::array<ModelField<OrderExtra>, 2> fields{{
        {"attach", [](const OrderExtra& r) { return text(r.attach); }},
        {"cburl", [](const OrderExtra& r) { return text(r.cburl); }},
    }};
    return fields;
}

std::span<const ModelField<OrderParams>> OrderParams::declaredFields() {
    // The array's size of 11 must match the entries listed, one per OrderParams member.
    static const std::array<ModelField<OrderParams>, 11> fields{{
        {"sid", [](const OrderParams& r) { return text(r.sid); }},
        {"roleid", [](const OrderParams& r) { return text(r.roleid); }},
        {"rolename", [](const OrderParams& r) { return text(r.rolename); }},
        {"vip", [](const OrderParams& r) { return text(r.vip); }},
        {"productid", [](const OrderParams& r) { return text(r.productid); }},
        {"productname", [](const OrderParams& r) { return text(r.productname); }},
        {"productdesc", [](const OrderParams& r) { return text(r.productdesc); }},
        {"money", [](const OrderParams& r) { return text(r.money); }},
        {"attach", [](const OrderParams& r) { return text(r.attach); }},
        {"cburl", [](const OrderParams& r) { return text(r.cburl); }},
        {"extension", [](const OrderParams& r) { return text(r.extension); }},
    }};
    return fields;
}

OrderParams buildOrderParams(const PayOrder& order) {
    OrderExtra extra{order.attach, order.cburl};
    // When the JSON write fails, json stays empty and "extension" is still set, to "", not left
    // unset.
    std::string json;
    if (auto written = SDKUtils::jsonText(propertyDictionary(extra))) {
        json = *written;
        platform::systemLog("JSON String: " + json);
    } else {
        platform::systemLog("Error: the order extra could not be written as JSON");
    }
    // Aggregate initialisation follows member order, so each argument must sit in the slot of its
    // field.
    OrderParams params{order.sid,
                       order.roleid,
                       order.rolename,
                       order.vip,
                       order.productid,
                       order.productname,
                       order.productdesc,
                       order.money,
                       order.attach,
                       order.cburl,
                       json};
    return params;
}

Value payOrderDictionary(const PayOrder& order) {
    // The same fields in the same order as the order parameters, without "extension".
    OrderParams params{order.sid,       order.roleid,      order.rolename,    order.vip,
                       order.productid, order.productname, order.productdesc, order.money,
                       order.attach,    order.cburl,       std::nullopt};
    return propertyDictionary(params);
}

Value roleServiceFields(const RoleInfo& role) {
    Value fields = Value::object();
    // Unset optionals add no key: a role with only roleid set yields {"roleId": that id}.
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) fields[key] = *value;
    };
    put("roleId", role.roleid);
    put("roleName", role.rolename);
    put("roleVipLevel", role.vip);
    put("serverName", role.serverName);
    put("serverId", role.sid);
    put("sex", role.sex);
    return fields;
}

}  // namespace corvane
