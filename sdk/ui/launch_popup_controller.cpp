/*
 * Decides which launch panels to show from two server switches: "mtn" in the stored configuration
 * and "popup" in the stored user record. Each panel is shown from the presenter's dismissal
 * handler, so it replaces the panel that was up. When both switches are on, the popup is looked up
 * and shown only inside the notice's handler, after the notice is installed. The notice's
 * countdown is then passed on to the popup, so that at zero it can dismiss the popup as well.
 */
#include "sdk/ui/launch_popup_controller.h"

#include "sdk/core/keychain_store.h"
#include "sdk/ui/game_popup_view_controller.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <functional>
#include <memory>

namespace corvane {
namespace {

using platform::Value;

bool switchedOn(const Value& section) {
    // A missing or non-integer "switch" counts as 0, which means off.
    return platform::integerValue(platform::field(section, "switch")).value_or(0) != 0;
}

std::string textOf(const Value& section, const char* key) {
    // A missing field gives an empty string, so the popup's labels stay blank instead of failing.
    return platform::scalarText(platform::field(section, key)).value_or("");
}

// The notice section of the configuration when its switch is on.
std::optional<Value> wantedNotice() {
    const Value config = loadConfigInfor();
    // An empty configuration means no notice, even before the "mtn" section is looked at.
    if (!platform::hasEntries(config)) return std::nullopt;
    Value notice = platform::dictionaryField(config, "mtn");
    if (!switchedOn(notice)) return std::nullopt;
    return notice;
}

std::optional<Value> wantedPopup() {
    Value popup = platform::dictionaryField(loadUserInfor(), "popup");
    if (!switchedOn(popup)) return std::nullopt;
    return popup;
}

void showGamePopup(const Value& popup, std::shared_ptr<MaintenanceCountdown> countdown) {
    // The popup and the countdown are captured by value. The panel is built only when the previous
    // one has finished going away.
    PopupPresenter::dismissAnimated(true, [popup, countdown = std::move(countdown)] {
        auto panel = std::make_shared<GamePopupViewController>();
        panel->content = textOf(popup, "tip");
        panel->gameName = textOf(popup, "gamename");
        panel->iconUrlString = textOf(popup, "gameicon");
        panel->downUrlString = textOf(popup, "url");
        panel->isShowCloseView = platform::boolValue(platform::field(popup, "closebtn")).value_or(false);
        PopupPresenter::showPanel(panel, false);
        // The countdown is attached only when this popup actually became the installed panel. The
        // popup's field then keeps the countdown alive, while attach lets it dismiss this popup at
        // zero.
        if (countdown && PopupPresenter::sharedManager().rootPanel() == panel) {
            panel->maintenanceCountdown = countdown;
            countdown->attach(panel);
        }
    });
}

// Shows the notice from the dismissal handler; `then` runs after it with the notice's countdown (null when
// the notice could not be installed).
void showMaintenanceNotice(const Value& notice,
                           std::function<void(std::shared_ptr<MaintenanceCountdown>)> then) {
    PopupPresenter::dismissAnimated(true, [notice, then = std::move(then)] {
        auto panel = std::make_shared<MaintenanceNoticeViewController>();
        // A missing "hold" gives 0, so the count reaches zero at the first tick and removes the
        // notice at once.
        panel->setTime(platform::integerValue(platform::field(notice, "hold")).value_or(0));
        // An empty or missing text leaves the text view untouched.
        if (auto text = platform::nonEmptyText(platform::field(notice, "notice"))) panel->setContent(*text);
        PopupPresenter::showPanel(panel, false);
        std::shared_ptr<MaintenanceCountdown> countdown;
        // A notice that was not installed (another panel came first) starts no countdown.
        if (PopupPresenter::sharedManager().rootPanel() == panel) {
            panel->startCountdown();
            countdown = panel->countdown();
        }
        // Runs even when the notice was not installed, and then receives a null countdown.
        if (then) then(countdown);
    });
}

}  // namespace

void LaunchPopupController::checkLaunchPopups() {
    auto notice = wantedNotice();
    if (!notice) {
        showGamePopupIfNeeded();
        return;
    }
    // The popup switch is read when the notice's handler runs, not now, so the user record at that
    // later moment decides.
    showMaintenanceNotice(*notice, [](std::shared_ptr<MaintenanceCountdown> countdown) {
        if (auto popup = wantedPopup()) showGamePopup(*popup, std::move(countdown));
    });
}

void LaunchPopupController::showMaintenanceNoticeIfNeeded() {
    // With no continuation, no popup follows and the countdown is handed to no one else.
    if (auto notice = wantedNotice()) showMaintenanceNotice(*notice, nullptr);
}

void LaunchPopupController::showGamePopupIfNeeded() {
    // A null countdown means this popup is never dismissed by a maintenance count.
    if (auto popup = wantedPopup()) showGamePopup(*popup, nullptr);
}

}  // namespace corvane
