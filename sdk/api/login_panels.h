// The manager's doors into the SDK's panels: the first-login panel, the user center and the launch popups.
// Kept apart so the manager reads as the game's story (when to log in, what to tell the game) and this file
// as the panels' plumbing (which panel type, how it is presented).
#pragma once

#include "Corvane/RoleInfo.h"
#include "platform/foundation/values.h"

#include <functional>

namespace corvane {

// The answers of a login-choice panel: the data of the account operation and its success flag.
struct LoginPanelCompletions {
    std::function<void(const platform::Value& data, bool success)> accountLogin;
    std::function<void(const platform::Value& data, bool success)> switchAccount;
    std::function<void(const platform::Value& data, bool success)> bindAccount;
};

// The first-login panel (a login from the panel); a tap on the dimmed background does not close it.
void presentFirstLoginPanel(LoginPanelCompletions completions);

// The user center for the role; a tap on the dimmed background closes it.
void presentUserCenter(const RoleInfo& role, LoginPanelCompletions completions);

// Closes the SDK's panels, animated.
void dismissLoginPanels();

// After a login: the maintenance notice or the game's popup, when the server asks for them.
void checkLaunchPopups();

}  // namespace corvane
