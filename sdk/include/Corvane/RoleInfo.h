// RoleInfo: what the game tells the SDK about the player's game role when it opens the user center or the
// customer-service page. Every field is text and may be absent; the SDK checks none of them for format. The
// customer-service page carries sid, serverName, roleid, sex, rolename and vip; the rest never leave the
// device.
#pragma once

#include <optional>
#include <string>

namespace corvane {

struct RoleInfo {
    std::optional<std::string> sid;
    std::optional<std::string> serverName;
    std::optional<std::string> roleid;
    std::optional<std::string> sex;
    std::optional<std::string> rolename;
    std::optional<std::string> vip;
    std::optional<std::string> roleLevel;
    std::optional<std::string> roleCreateTime;
    std::optional<std::string> unions_name;
    std::optional<std::string> coins_count;
};

}  // namespace corvane
