// PayOrder: what the game tells the SDK about one purchase. Filled by the game and handed to
// SDKManager::pay. Every field is optional text; the SDK relies only on `productid` and passes the rest to
// the publisher's server unchanged (absent fields are left out of the order request).
#pragma once

#include <optional>
#include <string>

namespace corvane {

struct PayOrder {
    std::optional<std::string> sid;          // id of the game server the role plays on
    std::optional<std::string> roleid;       // role id
    std::optional<std::string> rolename;     // role name
    std::optional<std::string> vip;          // role VIP level
    std::optional<std::string> productid;    // store product identifier of the item bought
    std::optional<std::string> productname;  // item name as the game shows it
    std::optional<std::string> productdesc;  // item description
    std::optional<std::string> money;        // price as the game states it
    std::optional<std::string> attach;       // game data handed back with the delivery
    std::optional<std::string> cburl;        // the game server's delivery callback address
};

}  // namespace corvane
