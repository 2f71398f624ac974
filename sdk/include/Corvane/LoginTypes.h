// The fixed numbers the SDK uses for sign-in methods and for the reasons an account operation was started.
// They are part of the protocol with the publisher's server and of the panels' menus, so they never change.
#pragma once

#include <cstdint>

namespace corvane {

// How a player signs in.
enum class LoginMethod : std::int32_t {
    Phone = 5,
    Email = 6,
    Facebook = 7,
    Apple = 9,
    Google = 10,
    Guest = 11,
    Relogin = 110,  // the silent re-login with the stored session
    GoogleMail = 111,
};

// Why an account operation was started (the panels' `type`).
enum class Entrance : std::int32_t {
    UserCenter = 1,
    Bind = 2,
    Switch = 3,
    SDKLogin = 4,    // a login the SDK started on its own
    PanelLogin = 5,  // a login from the first-login panel
};

}  // namespace corvane
