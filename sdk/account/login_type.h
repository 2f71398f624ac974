// The sign-in method codes (login types) and the reasons an account operation was started (entrance types),
// and the server name of each login type. Shared by the account flows, the sign-in adapters, the panels and
// payments.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Login types: plain integers, because the same numbers name the sign-in entries of the panels' menus.
using LoginType = std::int32_t;
inline constexpr LoginType kLoginTypePhone = 5;
inline constexpr LoginType kLoginTypeEmail = 6;
inline constexpr LoginType kLoginTypeFacebook = 7;
inline constexpr LoginType kLoginTypeApple = 9;
inline constexpr LoginType kLoginTypeGoogle = 10;
inline constexpr LoginType kLoginTypeGuest = 11;
inline constexpr LoginType kLoginTypeRelogin = 110;
inline constexpr LoginType kLoginTypeGoogleMail = 111;

// Entrance types: carried by the panels as their `type` and handed to the flows as `entranceType`.
using EntranceType = std::int32_t;
inline constexpr EntranceType kEntranceUserCenter = 1;
inline constexpr EntranceType kEntranceBind = 2;
inline constexpr EntranceType kEntranceSwitch = 3;
inline constexpr EntranceType kEntranceSDKLogin = 4;
inline constexpr EntranceType kEntrancePanelLogin = 5;

class LoginTypeMapper {
  public:
    // The "type" the server expects for a login type; the empty text for a code it does not know (8 and the
    // guest menu entry included), so a caller never has to check.
    static std::string nameForLoginType(LoginType type);
};

}  // namespace corvane
