#include "sdk/ui/popup_presenter.h"

#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/ui/screen_scale.h"

namespace corvane {
namespace {

// The controller the panel goes on: the key window's root, or the top of it when the root is a navigation
// controller.
std::shared_ptr<uikit::ViewController> hostController() {
    auto window = uikit::Application::shared().keyWindow();
    auto host = window ? window->rootViewController() : nullptr;
    if (auto nav = std::dynamic_pointer_cast<uikit::NavigationController>(host)) {
        host = nav->viewControllers().empty() ? nullptr : nav->viewControllers().back();
    }
    return host;
}

}  // namespace

PopupPresenter& PopupPresenter::sharedManager() {
    static PopupPresenter* instance = new PopupPresenter();  // run once; lives for the process
    return *instance;
}

void PopupPresenter::showPanel(const std::shared_ptr<uikit::ViewController>& panel) {
    showPanel(panel, true);
}

void PopupPresenter::showPanel(const std::shared_ptr<uikit::ViewController>& panel,
                               bool backgourndUserInteractionEnabled) {
    auto& presenter = sharedManager();
    // A dropped show changes nothing: the installed panel keeps its own background-tap setting, so a
    // notice or first-login panel stays closed to background taps whatever was asked for after it.
    if (presenter.presentPanel(panel)) {
        presenter.isBackgourndUserInteractionEnabled = backgourndUserInteractionEnabled;
    }
}

void PopupPresenter::dismissAnimated(bool animated, std::function<void()> handler) {
    auto& presenter = sharedManager();
    presenter.compelete = std::move(handler);
    presenter.dismissPanelAnimated(animated);
}

bool PopupPresenter::presentPanel(const std::shared_ptr<uikit::ViewController>& panel) {
    if (isPanelInstalled() || !panel) return false;
    auto host = hostController();
    if (!host) return false;  // no key window yet: there is nothing to show the panel on
    const auto& hostView = host->view();

    // Exclusive touch goes on with the stack and off with it; a setting the game made itself is left alone.
    isChangeExclusiveTouch = !uikit::View::appearanceExclusiveTouch();
    if (isChangeExclusiveTouch) uikit::View::setAppearanceExclusiveTouch(true);

    maskButton = std::make_shared<uikit::Button>();
    maskButton->setFrame(hostView->bounds());
    maskButton->setAutoresizingMask(uikit::AutoresizingFill);
    maskButton->setBackgroundColor(uikit::Color::black().withAlpha(kMaskAlpha));
    maskButton->setAlpha(0);
    maskButton->setAccessibilityIdentifier("popup.mask");
    maskButton->addAction(uikit::ControlEventTouchUpInside,
                          [](uikit::Control&) { PopupPresenter::sharedManager().backgroundTapped(); });
    hostView->addSubview(maskButton);

    const uikit::Rect maskBounds = maskButton->bounds();
    const double side = ScreenScale::scaled(320);
    const uikit::Rect centred{(maskBounds.width() - side) / 2, (maskBounds.height() - side) / 2, side, side};
    containerView = std::make_shared<uikit::View>(centred);
    containerView->setBackgroundColor(uikit::Color::clear());
    containerView->layer().cornerRadius = kCornerRadius;
    containerView->setClipsToBounds(true);
    containerView->setAutoresizingMask(
        uikit::AutoresizingFlexibleLeftMargin | uikit::AutoresizingFlexibleRightMargin |
        uikit::AutoresizingFlexibleTopMargin | uikit::AutoresizingFlexibleBottomMargin);
    containerView->setAccessibilityIdentifier("popup.container");
    maskButton->addSubview(containerView);

    auto nav = uikit::NavigationController::create(panel);
    nav->navigationBar()->setTintColor(uikit::Color::whiteColor());
    const auto& navView = nav->view();
    navView->setFrame(containerView->bounds());
    navView->setAutoresizingMask(uikit::AutoresizingFill);
    navView->setBackgroundColor(uikit::Color::clear());
    containerView->addSubview(navView);
    host->addChildViewController(nav);
    nav->didMoveToParentViewController(host);
    rootNav = nav;

    containerView->setFrame(centred.offsetBy(0, -kDropDistance));
    auto mask = maskButton;
    auto container = containerView;
    uikit::animateWithSpring(kShowDuration, 0, kSpringDamping, kSpringVelocity, uikit::AnimationOptionNone,
                             [&] {
                                 mask->setAlpha(1);
                                 container->setFrame(centred);
                             });
    return true;
}

std::shared_ptr<uikit::ViewController> PopupPresenter::rootPanel() const {
    if (!rootNav || rootNav->viewControllers().empty()) return nullptr;
    return rootNav->viewControllers().front();
}

void PopupPresenter::runCompelete() {
    // Taken out before it runs: it runs once, and it may store a new one (a nested dismissal) while it runs.
    auto handler = std::move(compelete);
    compelete = nullptr;
    if (handler) handler();
}

void PopupPresenter::dismissPanelAnimated(bool animated) {
    if (!isPanelInstalled()) {
        runCompelete();
        return;
    }
    // The running fade tears the stack down and then runs whatever handler is stored by then.
    if (fading_) return;
    if (animated) {
        fading_ = true;
        auto mask = maskButton;
        uikit::animate(
            kDismissDuration, [&] { mask->setAlpha(0); },
            [](bool) {
                auto& presenter = PopupPresenter::sharedManager();
                presenter.fading_ = false;
                presenter.removePanel();
                presenter.runCompelete();
            });
        return;
    }
    maskButton->setAlpha(0);
    removePanel();
    runCompelete();
}

void PopupPresenter::removePanel() {
    auto mask = std::move(maskButton);
    auto container = std::move(containerView);
    auto nav = std::move(rootNav);
    maskButton = nullptr;
    containerView = nullptr;
    rootNav = nullptr;
    if (isChangeExclusiveTouch) {
        uikit::View::setAppearanceExclusiveTouch(false);
        isChangeExclusiveTouch = false;
    }
    if (container) container->removeFromSuperview();
    if (mask) mask->removeFromSuperview();
    // The panels are released with the stack.
    if (nav) {
        nav->willMoveToParentViewController(nullptr);
        nav->removeFromParentViewController();
    }
}

void PopupPresenter::backgroundTapped() {
    if (isBackgourndUserInteractionEnabled) dismissPanelAnimated(true);
}

}  // namespace corvane
