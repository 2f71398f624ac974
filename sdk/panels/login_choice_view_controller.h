// LoginChoiceViewController: one panel class for four menus, chosen by its type — the first-login panel (5)
// that asks how to sign in, the user center (1) with the player's id and the account menu, the bind panel (2)
// and the switch panel (3). It draws a title and a column of MenuCells; UserCenter decides the entries and
// carries out a tap, and reports back through the three completions the creator sets. While a flow started
// from the panel runs, its entries ignore taps. Created by the game-facing manager (types 5 and 1) and by the
// user center's menu (2, 3). Main thread only.
#pragma once

#include "Corvane/RoleInfo.h"
#include "platform/foundation/values.h"
#include "sdk/account/login_type.h"
#include "sdk/panels/menu_cell.h"
#include "sdk/ui/panel_view_controller.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class LoginChoiceViewController : public PanelViewController {
  public:
    using LoginCompletion =
        std::function<void(LoginType loginType, const platform::Value& data, bool success)>;
    using AccountCompletion = std::function<void(const platform::Value& data, bool success)>;

    LoginChoiceViewController() = default;
    std::string typeName() const override { return "LoginChoiceViewController"; }

    std::int32_t type() const { return type_; }
    // Sets the title and background for the type at once; set it before the panel is shown.
    void setType(std::int32_t type);

    RoleInfo userModel;
    LoginCompletion accountLoginCompletion;
    AccountCompletion switchAccountCompletion;
    AccountCompletion bindAccountCompletion;

    const std::vector<std::shared_ptr<MenuCell>>& menuButtons() const { return menuButtons_; }
    const std::shared_ptr<uikit::Button>& closeButtonIfCreated() const { return closeButton_; }

    void setupViews() override;
    void viewWillLayoutSubviews() override;
    // Replaces the menu's buttons with fresh ones from the menu factory (the old ones leave the view).
    void reloadMenuButtons();
    void layoutMenuButtons();
    void menuButtonTapped(uikit::Button& button);
    void closePanel();

    // A flow started from this panel is running: its entries ignore taps until it ends.
    bool isFlowRunning() const { return flowRunning_; }
    void setFlowRunning(bool running) { flowRunning_ = running; }

    double buttonGap() const;

  private:
    std::int32_t type_ = 0;
    std::vector<std::shared_ptr<MenuCell>> menuButtons_;
    std::shared_ptr<uikit::Button> closeButton_;
    bool flowRunning_ = false;
};

}  // namespace corvane
