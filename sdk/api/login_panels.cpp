/*
 * Adapts the manager's login-panel answers to the panels' handlers and forwards the four panel
 * doors to the panel, popup and presenter code.
 */
#include "sdk/api/login_panels.h"

#include "sdk/panels/panel_entries.h"
#include "sdk/ui/launch_popup_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <utility>

namespace corvane {

namespace {

// The panel reports a login with its login type, which the manager does not need.
PanelHandlers handlersFor(LoginPanelCompletions completions) {
    PanelHandlers handlers;
    if (completions.accountLogin) {
        // Left empty when the manager gave no login answer.
        handlers.login = [login = std::move(completions.accountLogin)](
                             LoginType, const platform::Value& data, bool success) { login(data, success); };
    }
    // Switch and bind answers pass on unchanged.
    handlers.switched = std::move(completions.switchAccount);
    handlers.bound = std::move(completions.bindAccount);
    return handlers;
}

}  // namespace

void presentFirstLoginPanel(LoginPanelCompletions completions) {
    showFirstLoginPanel(handlersFor(std::move(completions)));
}

void presentUserCenter(const RoleInfo& role, LoginPanelCompletions completions) {
    showUserCenter(role, handlersFor(std::move(completions)));
}

void checkLaunchPopups() {
    LaunchPopupController::checkLaunchPopups();
}

void dismissLoginPanels() {
    // Nothing follows once the panels are gone, hence the empty completion.
    PopupPresenter::dismissAnimated(true, [] {});
}

}  // namespace corvane
