// PopupPresenter: puts one SDK panel at a time over the game. The panel is wrapped in a navigation controller
// of its own (further panels are pushed onto it) inside a rounded square in the middle of a dimmed,
// full-screen mask button on the key window's root controller; one dismissal removes the whole stack. Used by
// the game-facing manager, the panels and the launch popups. Main thread only.
//
// Two states: nothing installed (no mask) and one panel stack installed. A show while a stack is installed is
// dropped and changes nothing (the installed panel's background-tap setting included). The dismissal handler
// runs exactly once: at once when nothing is installed, else after the stack's views are gone, so a panel
// shown from it replaces the old one (the launch popups rely on that). A dismissal requested while the fade
// of an earlier one runs only replaces the handler: one fade, one teardown, the latest handler. Exclusive
// touch for all views is on exactly while a stack is installed (unless the game had it on already).
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

#include <functional>
#include <memory>

namespace corvane {

class PopupPresenter {
  public:
    static PopupPresenter& sharedManager();

    // Class operations; each forwards to the singleton.
    static void showPanel(const std::shared_ptr<uikit::ViewController>& panel);  // background tap dismisses
    static void showPanel(const std::shared_ptr<uikit::ViewController>& panel,
                          bool backgourndUserInteractionEnabled);
    static void dismissAnimated(bool animated, std::function<void()> compelete);

    // The singleton's own steps. presentPanel answers whether the panel was installed.
    bool presentPanel(const std::shared_ptr<uikit::ViewController>& panel);
    void dismissPanelAnimated(bool animated);
    void removePanel();
    void backgroundTapped();
    bool isPanelInstalled() const { return maskButton != nullptr; }
    bool isDismissing() const { return fading_; }
    // The first panel of the installed stack; null when nothing is installed.
    std::shared_ptr<uikit::ViewController> rootPanel() const;

    static constexpr double kMaskAlpha = 0.4;
    static constexpr double kCornerRadius = 14;
    static constexpr double kShowDuration = 0.25;
    static constexpr double kSpringDamping = 0.6;
    static constexpr double kSpringVelocity = 0.2;
    static constexpr double kDropDistance = 50;
    static constexpr double kDismissDuration = 0.35;

    bool isBackgourndUserInteractionEnabled = false;
    bool isChangeExclusiveTouch = false;
    std::shared_ptr<uikit::Button> maskButton;
    std::shared_ptr<uikit::View> containerView;
    std::shared_ptr<uikit::NavigationController> rootNav;
    // The handler of the latest dismissal request, until it has run.
    std::function<void()> compelete;

    PopupPresenter(const PopupPresenter&) = delete;
    PopupPresenter& operator=(const PopupPresenter&) = delete;

  private:
    PopupPresenter() = default;
    void runCompelete();
    bool fading_ = false;
};

}  // namespace corvane
