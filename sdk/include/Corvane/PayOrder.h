// The records a game fills about a purchase and about its player's role.
//
// `PayOrder` starts a purchase (the manager's pay call, or `IAPManager::purchaseWithOrder`); `RoleInfo` goes
// with the customer-service page and the user center. Every field is optional text; a field left unset is
// simply missing from the requests built from the record. The SDK checks none of them for format and relies
// on one: `productid`, the store's product identifier.
#pragma once

#include <optional>
#include <string>

namespace corvane {

struct PayOrder {
    std::optional<std::string> sid;  // game server the role plays on
    std::optional<std::string> roleid;
    std::optional<std::string> rolename;
    std::optional<std::string> vip;          // role VIP level
    std::optional<std::string> productid;    // store product identifier of the item bought
    std::optional<std::string> productname;  // item name as the game shows it
    std::optional<std::string> productdesc;
    std::optional<std::string> money;   // price as the game states it, passed through unchanged
    std::optional<std::string> attach;  // game data handed back with the delivery
    std::optional<std::string> cburl;   // the game server's delivery callback address
};

struct RoleInfo {
    std::optional<std::string> sid;  // sent as "serverId"
    std::optional<std::string> serverName;
    std::optional<std::string> roleid;  // "roleId"
    std::optional<std::string> sex;
    std::optional<std::string> rolename;  // "roleName"
    std::optional<std::string> vip;       // "roleVipLevel"
    // Carried for the game's convenience; no request of the SDK reads them.
    std::optional<std::string> roleLevel;
    std::optional<std::string> roleCreateTime;
    std::optional<std::string> unions_name;
    std::optional<std::string> coins_count;
};

}  // namespace corvane
