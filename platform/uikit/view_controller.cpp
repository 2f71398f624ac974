/*
 * Manages a controller's lazily loaded root view, its child and modal relations, and its
 * appearance state. The state goes from appearing to appeared and from disappearing to disappeared
 * as the view enters and leaves a window. AppearanceDeferral is a scoped stack: while one is
 * current, controllers entering a window start appearing but finish only when its owner calls
 * complete. An animated presentation uses this to report viewDidAppear after its slide ends.
 * Presenting adds the presented view to a window; dismissing removes the whole chain presented
 * above the host.
 */
#include "platform/uikit/view_controller.h"

#include "platform/uikit/animation.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/window.h"

#include <algorithm>

namespace uikit {

// Appearance deferral.

namespace {
AppearanceDeferral*& deferralSlot() {
    static AppearanceDeferral* slot = nullptr;
    return slot;
}
}  // namespace

// Pushes itself as current and restores the previous one on destruction, so deferrals nest and
// must end in reverse order of creation.
AppearanceDeferral::AppearanceDeferral(bool animated) : animated_(animated), previous_(deferralSlot()) {
    deferralSlot() = this;
}

AppearanceDeferral::~AppearanceDeferral() {
    deferralSlot() = previous_;
}

std::vector<std::weak_ptr<ViewController>> AppearanceDeferral::take() {
    return std::exchange(collected_, {});
}

// Controllers released in the meantime are skipped.
void AppearanceDeferral::complete(const std::vector<std::weak_ptr<ViewController>>& controllers) {
    for (const auto& weak : controllers) {
        if (auto c = weak.lock()) c->endAppearance();
    }
}

AppearanceDeferral* AppearanceDeferral::current() {
    return deferralSlot();
}

bool AppearanceDeferral::currentAnimated() {
    return deferralSlot() && deferralSlot()->animated_;
}

// View controller.

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_) view_->controller_.reset();
}

// Loads once. A loadView override may set the view, otherwise a screen-sized view is made. The
// controller link and viewDidLoad follow only after a view exists.
const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<View>(Screen::mainBounds());
        view_->controller_ = selfAs<ViewController>();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = selfAs<ViewController>();
}

void ViewController::loadView() {
    view_ = std::make_shared<View>(Screen::mainBounds());
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    // Adding an existing child again does nothing. A child of another controller leaves that
    // controller first.
    if (child->parentViewController().get() == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(selfAs<ViewController>());
    children_.push_back(child);
    child->parent_ = selfAs<ViewController>();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // Keeps the child alive while it is erased from the parent's list.
    auto keep = selfAs<ViewController>();
    parent_.reset();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    }
    return nullptr;
}

// The view's superview comes first. A controller whose view has no superview passes to its
// presenter.
std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_) {
        if (auto sv = view_->superview()) return sv;
    }
    if (auto p = presenting_.lock()) return p;
    return nullptr;
}

// Appearance.

void ViewController::beginAppearance(bool animated) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appearing;
    appearingAnimated_ = animated;
    viewWillAppear(animated);
    appearanceStarted();
}

void ViewController::endAppearance() {
    if (appearance_ != Appearance::Appearing) return;
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearingAnimated_);
}

void ViewController::beginDisappearance(bool animated) {
    if (appearance_ != Appearance::Appearing && appearance_ != Appearance::Appeared) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
}

// A visible controller that leaves without beginDisappearance still gets viewWillDisappear(false)
// before viewDidDisappear(false), so the callbacks stay paired.
void ViewController::endDisappearance() {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared)
        beginDisappearance(false);
    if (appearance_ != Appearance::Disappearing) return;
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(false);
}

void ViewController::viewEnteredWindow() {
    auto keep = selfAs<ViewController>();
    // Under a deferral, appearance begins now and is collected to end later; otherwise it begins
    // and ends at once.
    if (auto* deferral = AppearanceDeferral::current()) {
        beginAppearance(deferral->currentAnimated());
        deferral->collect(keep);
        return;
    }
    beginAppearance(false);
    endAppearance();
}

void ViewController::viewLeftWindow() {
    endDisappearance();
}

// Modal presentation.

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    // Refuses self, a second presentation while one is shown, and a controller already presented
    // by another.
    if (!controller || controller.get() == this || presented_ || controller->presentingViewController())
        return;
    auto self = selfAs<ViewController>();
    presented_ = controller;
    controller->presenting_ = self;

    std::shared_ptr<Window> window = view_ ? view_->window() : nullptr;
    if (!window) window = Application::shared().keyWindow();
    if (!window) {
        // Nowhere to show it: the relation is kept, as a later window shows nothing of it either.
        if (completion) platform::RunLoop::main().post(std::move(completion));
        return;
    }
    const auto& shown = controller->view();
    const Rect target = window->bounds();
    shown->setAutoresizingMask(AutoresizingFill);
    // Without animation, the view is added at full size and its controllers appear as it enters
    // the window. The completion is posted rather than called, so it runs after this call returns.
    if (!animated) {
        shown->setFrame(target);
        window->addSubview(shown);
        if (completion) platform::RunLoop::main().post(std::move(completion));
        return;
    }
    // With animation, the view starts one window height below and slides up. Controllers that
    // entered the window while the deferral was current finish appearing in the animation's
    // completion, before the caller's completion runs.
    shown->setFrame(target.offsetBy(0, target.height()));
    std::vector<std::weak_ptr<ViewController>> appearing;
    {
        AppearanceDeferral deferral(true);
        window->addSubview(shown);
        appearing = deferral.take();
    }
    animate(
        kTransitionDuration, [&] { shown->setFrame(target); },
        [appearing, completion = std::move(completion)](bool) {
            AppearanceDeferral::complete(appearing);
            if (completion) completion();
        });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // The receiver dismisses what it presented; a presented controller with nothing above it asks its
    // presenter.
    std::shared_ptr<ViewController> host = presented_ ? selfAs<ViewController>() : presenting_.lock();
    // With A presenting B and B presenting C: B dismisses C itself; C, having nothing above it,
    // asks B, so C goes; A dismisses both B and C.
    if (!host || !host->presented_) {
        if (completion) platform::RunLoop::main().post(std::move(completion));
        return;
    }
    host->finishPresentation(animated, completion);
}

void ViewController::finishPresentation(bool animated, const std::function<void()>& completion) {
    auto gone = presented_;
    // Everything presented above goes too.
    std::vector<std::shared_ptr<ViewController>> chain;
    // The chain runs from the dismissed controller upward through everything it presented.
    for (auto c = gone; c; c = c->presented_) chain.push_back(c);
    auto teardown = [self = selfAs<ViewController>(), chain, completion] {
        // Torn down top-most first. Removing a view still in a window sends its controller through
        // viewLeftWindow and endDisappearance.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto& c = *it;
            if (c->isViewLoaded()) c->viewIfLoaded()->removeFromSuperview();
            c->presenting_.reset();
            c->presented_.reset();
        }
        // Cleared only when it still points at the dismissed controller.
        if (self->presented_ == chain.front()) self->presented_.reset();
        if (completion) completion();
    };
    const auto shownView = gone->viewIfLoaded();
    // Without animation, or without a shown view, the teardown and the completion run
    // synchronously.
    if (!animated || !shownView || !shownView->window()) {
        for (auto& c : chain) c->beginDisappearance(false);
        teardown();
        return;
    }
    for (auto& c : chain) c->beginDisappearance(true);
    // Slides the front controller's view down by its own height, then tears down the chain.
    const Rect f = shownView->frame();
    animate(
        kTransitionDuration, [&] { shownView->setFrame(f.offsetBy(0, f.height())); },
        [teardown](bool) { teardown(); });
}

}  // namespace uikit
