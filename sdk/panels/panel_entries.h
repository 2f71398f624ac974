// The entries through which the game-facing manager opens the SDK's panels: the first-login panel (no way out
// but signing in) and the user center (a background tap closes it). The launch popups after a login are
// LaunchPopupController::checkLaunchPopups. Main thread only.
#pragma once

#include "Corvane/RoleInfo.h"
#include "sdk/panels/login_choice_view_controller.h"

#include <memory>

namespace corvane {

struct PanelHandlers {
    LoginChoiceViewController::LoginCompletion login;
    LoginChoiceViewController::AccountCompletion switched;
    LoginChoiceViewController::AccountCompletion bound;
};

// Each builds the panel with the handlers, shows it through the presenter and returns it (dropped, as any
// panel, while another stack is installed).
std::shared_ptr<LoginChoiceViewController> showFirstLoginPanel(PanelHandlers handlers);
std::shared_ptr<LoginChoiceViewController> showUserCenter(const RoleInfo& role, PanelHandlers handlers);

}  // namespace corvane
