// PanelViewController: the base of every SDK panel (login choice, account forms, maintenance notice, game
// popup): a white page with a background picture, a header bar with a bold title, and a back button when the
// panel was pushed onto the presenter's navigation stack. Subclasses extend setupViews (calling the base
// first) and lay out their own views in the layout passes. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"

#include <memory>

namespace corvane {

class PanelViewController : public uikit::ViewController {
  public:
    PanelViewController() = default;
    std::string typeName() const override { return "PanelViewController"; }

    // Builds the base views; runs when the view loads.
    virtual void setupViews();
    // The back button's action: pops this panel when something lies beneath it.
    void goBack();

    // Created when first needed.
    const std::shared_ptr<uikit::ImageView>& backgroundImageView();
    const std::shared_ptr<uikit::View>& headerView();
    const std::shared_ptr<uikit::Button>& backButton();
    const std::shared_ptr<uikit::Label>& titleLabel();
    const std::shared_ptr<uikit::Button>& backButtonIfCreated() const { return backButton_; }
    // True when setupViews put the back button in the header (the panel was pushed).
    bool showsBackButton() const { return showsBackButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    static constexpr double kBackButtonWidth = 16;
    static constexpr double kBackButtonHeight = 25;
    static constexpr double kTitleFontSize = 24;

  protected:
    // Places the base views in the view's current bounds; runs in setupViews and in every layout pass.
    virtual void layoutBaseViews();

  private:
    std::shared_ptr<uikit::ImageView> backgroundImageView_;
    std::shared_ptr<uikit::View> headerView_;
    std::shared_ptr<uikit::Button> backButton_;
    std::shared_ptr<uikit::Label> titleLabel_;
    bool showsBackButton_ = false;
};

}  // namespace corvane
