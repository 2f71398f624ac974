#include "sdk/api/login_panels.h"

#include "sdk/ui/popup_presenter.h"

namespace corvane {

// Wired to the login-choice panel and the launch popups as they land.
void presentFirstLoginPanel(LoginPanelCompletions) {}
void presentUserCenter(const RoleInfo&, LoginPanelCompletions) {}
void checkLaunchPopups() {}

void dismissLoginPanels() {
    PopupPresenter::dismissAnimated(true, [] {});
}

}  // namespace corvane
