// PopupPresenter: puts one SDK panel at a time over the game. The panel is wrapped in a navigation controller of
// its own (further panels are pushed onto it) inside a rounded square in the middle of a dimmed, full-screen mask
// button on the key window's root controller; one dismissal removes the whole stack. Used by the game-facing
// manager, the panels and the launch popups. Main thread only.
//
// Two states: nothing installed (no mask) and one panel stack installed. A show while a stack is installed is
// dropped. The dismissal handler runs once when nothing is installed; with a stack installed it runs twice —
// first during the teardown while the old views are still up (a show made then is dropped), then after they are
// gone (a show made then takes effect). The launch popups rely on that order.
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
    static void showPanel(const std::shared_ptr<uikit::ViewController>& panel, bool backgourndUserInteractionEnabled);
    static void dismissAnimated(bool animated, std::function<void()> compelete);

    // The singleton's own steps.
    void presentPanel(const std::shared_ptr<uikit::ViewController>& panel);
    void dismissPanelAnimated(bool animated);
    void removePanel();
    void backgroundTapped();
    bool isPanelInstalled() const { return maskButton != nullptr; }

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
    std::function<void()> compelete;

    PopupPresenter(const PopupPresenter&) = delete;
    PopupPresenter& operator=(const PopupPresenter&) = delete;

private:
    PopupPresenter() = default;
    void runCompelete();
};

}  // namespace corvane
