// LaunchPopupController: after a successful login, decides from two server switches whether to put the
// maintenance notice ("mtn" of the configuration) and the game popup ("popup" of the user record) over the
// game. Each replaces whatever SDK panel is up (it is shown from the presenter's dismissal handler); with
// both on, the popup is chained from the notice's handler, so the player sees the notice, then the popup, and
// the notice's one countdown still takes the popup away at zero. Called by the game-facing manager. Main
// thread only.
#pragma once

namespace corvane {

class LaunchPopupController {
  public:
    // The notice when its switch is on, then the popup when its switch is on.
    static void checkLaunchPopups();
    static void showMaintenanceNoticeIfNeeded();
    static void showGamePopupIfNeeded();
};

}  // namespace corvane
