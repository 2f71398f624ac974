/*
 * Keeps a stack of child view controllers and shows the top one's view in the content area under a
 * 44-point bar, which navigationBar() creates lazily and wires to pop. Push, pop, popToRoot and
 * setViewControllers first update stack_ and the child relationships, then call transition() only
 * when this controller's view is loaded. transition() swaps the views either at once or with a
 * slide. Controllers leaving the stack are removed from this parent only after their view has
 * gone, which is at the end of the animation when there is one.
 */
#include "platform/uikit/navigation_controller.h"

#include "platform/uikit/animation.h"

#include <algorithm>

namespace uikit {

// Bar.

NavigationBar::NavigationBar()
    : titleLabel_(std::make_shared<Label>()), backButton_(std::make_shared<Button>(ButtonType::System)) {
    setBackgroundColor(Color::white(0.97));
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    backButton_->setTitle("Back");
    backButton_->setHidden(true);
}

void NavigationBar::layoutSubviews() {
    // The bar's subviews are added on its first layout; the superview check keeps later layouts
    // from adding them again.
    if (titleLabel_->superview().get() != this) {
        addSubview(titleLabel_);
        addSubview(backButton_);
    }
    const Rect b = bounds();
    backButton_->setFrame({8, 0, 64, b.height()});
    // The title keeps 80 points clear on each side (8 margin, 64 back button, 8 gap): a 375-wide
    // bar gives it 215 points, and a bar narrower than 160 gives it zero width.
    titleLabel_->setFrame({80, 0, std::max(0.0, b.width() - 160), b.height()});
}

// Controller.

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::create(
    const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>();
    // The view is not loaded yet, so this push only records the root as a child and stack entry;
    // viewDidLoad installs it later.
    if (root) nav->pushViewController(root, false);
    return nav;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        // The action holds a weak pointer because the controller owns the bar, which owns the
        // button and its action; a strong capture would keep all of them alive.
        std::weak_ptr<NavigationController> weak = selfAs<NavigationController>();
        bar_->backButton()->addAction(ControlEventTouchUpInside, [weak](Control&) {
            if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
        });
        // A bar created after setNavigationBarHidden still takes the stored hidden state.
        bar_->setHidden(barHidden_);
    }
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    // Marks the view for layout, where the top view is given the new contentFrame.
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}

// Example: a 375×667 view with the bar shown gives {0, 44, 375, 623}, and with it hidden the whole
// bounds; an unloaded view gives an empty rect.
Rect NavigationController::contentFrame() const {
    if (!isViewLoaded()) return {};
    const Rect b = viewIfLoaded()->bounds();
    if (barHidden_) return {0, 0, b.width(), b.height()};
    return {0, NavigationBar::kHeight, b.width(), std::max(0.0, b.height() - NavigationBar::kHeight)};
}

void NavigationController::viewDidLoad() {
    const auto& v = view();
    v->addSubview(navigationBar());
    // Pushes made before loading only stacked controllers; only the top one's view is installed
    // now.
    if (auto top = topViewController()) install(top);
    updateBar();
}

void NavigationController::viewWillLayoutSubviews() {
    const Rect b = view()->bounds();
    navigationBar()->setFrame({0, 0, b.width(), NavigationBar::kHeight});
    // Raised on every layout so the bar stays above content views inserted after it.
    view()->bringSubviewToFront(navigationBar());
    if (auto top = topViewController(); top && top->isViewLoaded()) {
        top->viewIfLoaded()->setFrame(contentFrame());
    }
}

void NavigationController::install(const std::shared_ptr<ViewController>& controller) {
    const auto& v = controller->view();  // loads it now that it is on the stack
    v->setFrame(contentFrame());
    v->setAutoresizingMask(AutoresizingFill);
    // Inserting at the end puts the view on top of the others, so the bar is raised back over it
    // on the next line.
    view()->insertSubview(v, view()->subviews().size());
    view()->bringSubviewToFront(navigationBar());
}

void NavigationController::updateBar() {
    if (!bar_) return;
    auto top = topViewController();
    bar_->titleLabel()->setText(top ? top->title() : "");
    bar_->backButton()->setHidden(stack_.size() < 2);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    // A null controller, or one already on the stack, is ignored, so each controller appears at
    // most once.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    controller->didMoveToParentViewController(selfAs<ViewController>());
    // Before the view loads, viewDidLoad installs whichever controller is top at that time.
    if (!isViewLoaded()) return;
    transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: with zero or one controller this returns null and changes nothing.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    if (!isViewLoaded()) {
        popped->removeFromParentViewController();
        return popped;
    }
    // popped is passed as leaving so it stays a child until its view has left the screen.
    transition(popped, stack_.back(), false, animated, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.size() < 2) return {};
    // Everything above the root in stack order: [A, B, C] returns [B, C] and leaves [A].
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    auto from = stack_.back();
    stack_.resize(1);
    if (!isViewLoaded()) {
        for (auto& c : popped) c->removeFromParentViewController();
        return popped;
    }
    transition(from, stack_.front(), false, animated, popped);
    return popped;
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated) {
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    // Controllers in the old stack but absent from the new list; they are released from this
    // parent further down.
    for (auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) leaving.push_back(c);
    }
    for (auto& c : controllers) {
        // Controllers that are already children here are not added a second time.
        if (c && c->parentViewController().get() != this) addChildViewController(c);
    }
    stack_.clear();
    for (auto& c : controllers) {
        // Null entries in the list are skipped.
        if (c) stack_.push_back(c);
    }
    auto to = topViewController();
    // With no loaded view, or with the same top as before, nothing slides: leaving controllers are
    // released now, and a new top that was never loaded is installed.
    if (!isViewLoaded() || from == to) {
        for (auto& c : leaving) c->removeFromParentViewController();
        if (isViewLoaded() && to && !to->isViewLoaded()) install(to);
        updateBar();
        return;
    }
    // Always slides in the push direction, even when the new top sat lower in the old stack.
    transition(from, to, true, animated, leaving);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool forward, bool animated,
                                      const std::vector<std::shared_ptr<ViewController>>& leaving) {
    updateBar();
    // The old view counts only if it is loaded and still a direct subview of this view; otherwise
    // there is nothing to remove or slide.
    const auto fromView = from && from->isViewLoaded() && from->viewIfLoaded()->superview() == view()
                              ? from->viewIfLoaded()
                              : nullptr;
    const bool onScreen = view()->window() != nullptr;
    // An empty stack: the old view is removed and nothing is installed.
    if (!to) {
        if (fromView) fromView->removeFromSuperview();
        for (auto& c : leaving) c->removeFromParentViewController();
        return;
    }
    // Without animation, while off a window, or with no old view to slide, the swap happens at
    // once.
    if (!animated || !onScreen || !fromView) {
        if (fromView) fromView->removeFromSuperview();
        install(to);
        for (auto& c : leaving) c->removeFromParentViewController();
        return;
    }

    const auto& toView = to->view();  // loads before the old top hears that it goes, as on the device
    from->beginDisappearance(true);
    const Rect content = contentFrame();
    const double w = content.width();
    // A push starts the new view one content width to the right; a pop starts it a third of a
    // width to the left. For w = 375 the offsets are 375 and -125.
    toView->setFrame(content.offsetBy(forward ? w : -w / 3, 0));
    toView->setAutoresizingMask(AutoresizingFill);
    std::vector<std::weak_ptr<ViewController>> appearing;
    {
        // The appearance notifications caused by inserting the view are held in this deferral and
        // taken out, then completed in the animation's completion handler.
        AppearanceDeferral deferral(true);
        if (forward) {
            // On a push the new view goes above the old one and covers it; on a pop it goes below,
            // so the old view slides off over it.
            view()->insertSubviewAbove(toView, fromView);
        } else {
            view()->insertSubviewBelow(toView, fromView);
        }
        appearing = deferral.take();
    }
    view()->bringSubviewToFront(navigationBar());
    animate(
        kTransitionDuration,
        [&] {
            toView->setFrame(content);
            // The old view moves a third of a width left on a push, or a full width right on a
            // pop.
            fromView->setFrame(content.offsetBy(forward ? -w / 3 : w, 0));
        },
        [fromView, appearing, leaving,
         weak = std::weak_ptr<NavigationController>(selfAs<NavigationController>()), from](bool) {
            auto nav = weak.lock();
            // The view may have come back on top in the meantime (a quick pop after a push).
            const bool stillTop = nav && nav->topViewController() == from;
            if (!stillTop) fromView->removeFromSuperview();
            AppearanceDeferral::complete(appearing);
            // Leaving controllers are released from this parent only now, after the slide has
            // ended.
            for (auto& c : leaving) c->removeFromParentViewController();
        });
}

}  // namespace uikit
