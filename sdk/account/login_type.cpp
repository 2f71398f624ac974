/*
 * Maps SDK login type codes to the names the protocol uses. It also checks at compile time that
 * the game-facing login and entrance constants equal the SDK's own enums. If any pair drifts
 * apart, the build stops here instead of sending the wrong number.
 */
#include "sdk/account/login_type.h"

#include "Corvane/LoginTypes.h"

namespace corvane {

// The game sees these numbers as enums; both must name the same protocol numbers.
constexpr bool sameCode(LoginType code, LoginMethod method) {
    // The enum is cast to the constant's type so the two values are compared as plain numbers.
    return code == static_cast<LoginType>(method);
}
constexpr bool sameCode(EntranceType code, Entrance entrance) {
    return code == static_cast<EntranceType>(entrance);
}
// Eight login methods are paired. If any pair differs, the whole conjunction is false and
// compilation fails.
static_assert(sameCode(kLoginTypePhone, LoginMethod::Phone) &&
              sameCode(kLoginTypeEmail, LoginMethod::Email) &&
              sameCode(kLoginTypeFacebook, LoginMethod::Facebook) &&
              sameCode(kLoginTypeApple, LoginMethod::Apple) &&
              sameCode(kLoginTypeGoogle, LoginMethod::Google) &&
              sameCode(kLoginTypeGuest, LoginMethod::Guest) &&
              sameCode(kLoginTypeRelogin, LoginMethod::Relogin) &&
              sameCode(kLoginTypeGoogleMail, LoginMethod::GoogleMail));
static_assert(sameCode(kEntranceUserCenter, Entrance::UserCenter) &&
              sameCode(kEntranceBind, Entrance::Bind) && sameCode(kEntranceSwitch, Entrance::Switch) &&
              sameCode(kEntranceSDKLogin, Entrance::SDKLogin) &&
              sameCode(kEntrancePanelLogin, Entrance::PanelLogin));

// kLoginTypeGuest and any unknown code fall to the default and give an empty name. Relogin maps to
// "login" and GoogleMail maps to "gmail".
std::string LoginTypeMapper::nameForLoginType(LoginType type) {
    switch (type) {
        case kLoginTypePhone:
            return "mobile";
        case kLoginTypeEmail:
            return "email";
        case kLoginTypeFacebook:
            return "facebook";
        case kLoginTypeApple:
            return "apple";
        case kLoginTypeGoogle:
            return "google";
        case kLoginTypeRelogin:
            return "login";
        case kLoginTypeGoogleMail:
            return "gmail";
        default:
            return "";
    }
}

}  // namespace corvane
