#include "sdk/account/login_type.h"

namespace corvane {

std::string LoginTypeMapper::nameForLoginType(LoginType type) {
    switch (type) {
        case kLoginTypePhone: return "mobile";
        case kLoginTypeEmail: return "email";
        case kLoginTypeFacebook: return "facebook";
        case kLoginTypeApple: return "apple";
        case kLoginTypeGoogle: return "google";
        case kLoginTypeRelogin: return "login";
        case kLoginTypeGoogleMail: return "gmail";
        default: return "";
    }
}

}  // namespace corvane
