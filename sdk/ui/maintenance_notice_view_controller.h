// MaintenanceNoticeViewController: the notice the server can put over the game after a login while the game
// is under maintenance — the word "Notice", a clock with the time left, the notice text and a button to the
// game's fan page. It has no close or back button and ignores background taps; its countdown takes it away at
// zero. Shown by LaunchPopupController. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"
#include "sdk/ui/maintenance_countdown.h"
#include "sdk/ui/panel_view_controller.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class MaintenanceNoticeViewController : public PanelViewController {
  public:
    MaintenanceNoticeViewController() = default;
    std::string typeName() const override { return "MaintenanceNoticeViewController"; }

    // Seconds the notice counts down (clamped to 0 ... 2^31-1).
    std::int64_t time() const { return time_; }
    void setTime(std::int64_t seconds) { time_ = MaintenanceCountdown::clampHold(seconds); }
    // Starts the count; the launch controller calls it once the notice is installed.
    void startCountdown();
    const std::shared_ptr<MaintenanceCountdown>& countdown() const { return countdown_; }

    const std::string& content() const { return content_; }
    void setContent(const std::string& text);

    const std::shared_ptr<uikit::View>& countdownRow();
    const std::shared_ptr<uikit::ImageView>& clockIconView();
    const std::shared_ptr<uikit::Label>& countdownLabel();
    const std::shared_ptr<uikit::TextView>& contentTextView();
    const std::shared_ptr<uikit::Button>& facebookButton();

    void setupViews() override;
    void viewWillLayoutSubviews() override;
    void openFanPage();

  private:
    void layoutNotice();

    std::int64_t time_ = 0;
    std::string content_;
    std::shared_ptr<MaintenanceCountdown> countdown_;
    std::shared_ptr<uikit::View> countdownRow_;
    std::shared_ptr<uikit::ImageView> clockIconView_;
    std::shared_ptr<uikit::Label> countdownLabel_;
    std::shared_ptr<uikit::TextView> contentTextView_;
    std::shared_ptr<uikit::Button> facebookButton_;
};

// The not-editable text box of the notice and the popup: grey, rounded, black text.
std::shared_ptr<uikit::TextView> makeNoticeTextView();

}  // namespace corvane
