// GamePopupViewController: the popup the server can show after a login to advertise another game — the game's
// icon, name and text, a download button, a customer-service link, and a close button only when the server
// allows closing. Shown by LaunchPopupController. The icon is fetched over http(s) through the URL session,
// with its time-out and a size cap; an address of another kind, a failed fetch or bytes that are not an image
// leave the icon square in its background colour. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"
#include "sdk/ui/maintenance_countdown.h"
#include "sdk/ui/panel_view_controller.h"

#include <cstddef>
#include <memory>
#include <string>

namespace corvane {

class GamePopupViewController : public PanelViewController {
  public:
    GamePopupViewController() = default;
    std::string typeName() const override { return "GamePopupViewController"; }

    std::string content;
    std::string gameName;
    std::string iconUrlString;
    std::string downUrlString;
    bool isShowCloseView = false;
    // The maintenance count this popup followed, kept running while the popup is up.
    std::shared_ptr<MaintenanceCountdown> maintenanceCountdown;

    const std::shared_ptr<uikit::Button>& closeButton();
    const std::shared_ptr<uikit::TextView>& contentTextView();
    const std::shared_ptr<uikit::ImageView>& iconView();
    const std::shared_ptr<uikit::Label>& gameNameView();
    const std::shared_ptr<uikit::Button>& clickDownView();
    const std::shared_ptr<uikit::Button>& gotoCustomerView();

    void setupViews() override;
    void viewWillLayoutSubviews() override;
    void openDownload();
    void openCustomerService();
    void closePanel();

    // True while the icon is being fetched.
    bool isLoadingIcon() const { return loadingIcon_; }

    // An icon is small: its own limit, or "MaxImageBytes" when a studio set that lower.
    static constexpr std::size_t kMaxIconBytes = std::size_t{2} * 1024 * 1024;
    static constexpr uikit::Color kAccent = uikit::Color::rgb(0.988, 0.804, 0.149);

  private:
    void layoutPopup();
    void loadIcon();

    std::shared_ptr<uikit::Button> closeButton_;
    std::shared_ptr<uikit::TextView> contentTextView_;
    std::shared_ptr<uikit::ImageView> iconView_;
    std::shared_ptr<uikit::Label> gameNameView_;
    std::shared_ptr<uikit::Button> clickDownView_;
    std::shared_ptr<uikit::Button> gotoCustomerView_;
    bool loadingIcon_ = false;
};

}  // namespace corvane
