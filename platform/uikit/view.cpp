/*
 * Keeps the view tree. Each view holds its children strongly in back-to-front order and its
 * superview weakly, so a tree is owned from its root. Setters compare before changing, and while
 * the Animator is collecting they hand it the old and new values. A size change resizes children
 * through their autoresizing masks and marks layout. Entering or leaving a window's tree is passed
 * down the subtree to end text input and to drive the owning controllers' appearance callbacks.
 * Coordinate conversion, hit testing and layout all walk the same links, adding frame origins and
 * subtracting scroll offsets.
 */
#include "platform/uikit/view.h"

#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <algorithm>

namespace uikit {
namespace {

// A single process-wide default, read by every view that has no exclusive-touch flag of its own.
bool& exclusiveTouchAppearance() {
    static bool value = false;
    return value;
}

}  // namespace

View::View() : layer_(std::make_shared<Layer>()) {}

View::View(const Rect& frame) : frame_(frame), layer_(std::make_shared<Layer>()) {}

View::~View() {
    for (auto& child : subviews_) child->superview_.reset();
}

// The animator is told before the change so it sees both the old and the new frame. Only a size
// change resizes children and marks layout; moving the origin alone does neither.
void View::setFrame(const Rect& frame) {
    if (frame == frame_) return;
    auto& animator = Animator::shared();
    if (animator.isCollecting()) animator.recordFrame(*this, frame_, frame);
    const Size oldSize = frame_.size;
    frame_ = frame;
    if (oldSize != frame.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void View::setBoundsOrigin(Point origin) {
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    setNeedsLayout();
}

// Keeps the size: centring a 40×20 view on (100, 50) gives origin (80, 40).
void View::setCenter(Point c) {
    setFrame({c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()});
}

void View::setBackgroundColor(const OptionalColor& color) {
    if (color == backgroundColor_) return;
    auto& animator = Animator::shared();
    if (animator.isCollecting()) animator.recordBackground(*this, backgroundColor_, color);
    backgroundColor_ = color;
}

void View::setAlpha(double alpha) {
    // The value is clamped before comparing, so setting 1.5 on an opaque view changes nothing and
    // records no animation.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    auto& animator = Animator::shared();
    if (animator.isCollecting()) animator.recordAlpha(*this, alpha_, alpha);
    alpha_ = alpha;
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    // Hiding a view resigns any first responder inside it, so a hidden field does not keep text
    // input.
    if (hidden) endEditing(true);
}

bool View::isExclusiveTouch() const {
    return exclusiveTouch_.value_or(exclusiveTouchAppearance());
}
bool View::appearanceExclusiveTouch() {
    return exclusiveTouchAppearance();
}
void View::setAppearanceExclusiveTouch(bool exclusive) {
    exclusiveTouchAppearance() = exclusive;
}

// Hierarchy.

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& subview, std::size_t index) {
    // Work on a copy: the reference may point into a subview list that this call changes, and the old
    // superview may hold the only other reference.
    const std::shared_ptr<View> view = subview;  // NOLINT(performance-unnecessary-copy-initialization)
    // Rejects null, the view itself, and any ancestor of this view, since adding one would make a
    // cycle.
    if (!view || view.get() == this || isDescendantOf(*view)) return;
    const auto before = view->window();
    // This is a reorder among siblings. The index counts positions before removal, so it shifts
    // down when it lies past the old slot. Moving A to the front of [A, B, C] with index 3: A is
    // erased from old index 0, the index becomes 2, and the result is [B, C, A]. No window change
    // or layout mark is reported on this path.
    if (view->superview().get() == this) {
        auto& list = subviews_;
        const auto at = std::find(list.begin(), list.end(), view);
        const auto oldIndex = static_cast<std::size_t>(at - list.begin());
        list.erase(at);
        if (index > oldIndex) --index;
        index = std::min(index, list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), view);
        return;
    }
    // For a new parent, the windows before and after are compared, so a view moving between two
    // trees of the same window gets no appearance callbacks.
    view->detachFromSuperview();
    attachSubview(view, index);
    const auto after = window();
    view->didMoveToSuperview();
    if (before != after) view->propagateWindowChange(before, after);
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    const auto at = std::find(subviews_.begin(), subviews_.end(), sibling);
    // A sibling that is not a subview puts the view at the back here; in insertSubviewAbove it
    // puts it at the front.
    insertSubview(view, at == subviews_.end() ? 0 : static_cast<std::size_t>(at - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    const auto at = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(view, at == subviews_.end() ? subviews_.size()
                                              : static_cast<std::size_t>(at - subviews_.begin()) + 1);
}

void View::attachSubview(const std::shared_ptr<View>& view, std::size_t index) {
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    // shared_from_this requires this parent to be owned by a shared_ptr.
    view->superview_ = std::static_pointer_cast<View>(shared_from_this());
}

// Only unlinks the view and marks the old parent for layout. Callers send the move and window
// notifications themselves.
void View::detachFromSuperview() {
    auto parent = superview_.lock();
    superview_.reset();
    if (!parent) return;
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
    parent->setNeedsLayout();
}

void View::removeFromSuperview() {
    if (superview_.expired()) return;
    // Holds a reference because the parent's list may hold the only other one.
    auto keep = selfView();
    const auto before = window();
    detachFromSuperview();
    didMoveToSuperview();
    // A window change is reported only when the view was in a window's tree.
    if (before) propagateWindowChange(before, nullptr);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) insertSubview(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this) insertSubview(view, 0);
}

bool View::isDescendantOf(const View& ancestor) const {
    // A view counts as its own descendant, which tap and insertSubview rely on.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == &ancestor) return true;
    }
    return false;
}

// Searches depth-first, checking the view before its children and the children back to front. With
// the default tag of 0, asking for 0 returns the view itself.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return selfView();
    for (auto& child : subviews_) {
        if (auto found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// Climbs to the root; a root that does not override this returns null.
std::shared_ptr<Window> View::window() const {
    auto parent = superview_.lock();
    return parent ? parent->window() : nullptr;
}

void View::propagateWindowChange(const std::shared_ptr<Window>& before,
                                 const std::shared_ptr<Window>& after) {
    auto keep = selfView();
    if (!after) {
        // Text input ends when its view leaves the screen.
        if (isFirstResponder()) resignFirstResponder();
    }
    didMoveToWindow();
    if (auto controller = controller_.lock()) {
        if (after) {
            controller->viewEnteredWindow();
        } else {
            controller->viewLeftWindow();
        }
    }
    // Iterates a copy because the callbacks can add or remove subviews.
    const auto children = subviews_;
    for (auto& child : children) child->propagateWindowChange(before, after);
}

std::shared_ptr<Responder> View::nextResponder() const {
    if (auto controller = controller_.lock()) return controller;
    return superview_.lock();
}

// Layout.

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Only views in a window schedule a pass. Others keep the flag until layoutIfNeeded reaches
    // them.
    if (window()) Application::shared().scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    auto keep = selfView();
    if (needsLayout_) {
        // The flag is cleared before the pass, so a setNeedsLayout called from inside
        // layoutSubviews marks the view again instead of being lost.
        needsLayout_ = false;
        runLayoutPass();
    }
    const auto children = subviews_;
    for (auto& child : children) child->layoutIfNeeded();
}

void View::runLayoutPass() {
    auto controller = controller_.lock();
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
}

void View::sizeToFit() {
    const Size fitted = sizeThatFits(frame_.size);
    setFrame({frame_.origin, fitted});
}

// Each axis splits the size change evenly among its flexible margins and its flexible size. A
// width change from 300 to 400 with a flexible left margin and width gives two parts of 50: x
// grows by 50, width grows by 50, and the right margin stays. A flexible right margin only counts
// as a part, since its share is whatever the origin and length leave.
void View::resizeSubviews(Size oldSize) {
    const double dw = frame_.width() - oldSize.width;
    const double dh = frame_.height() - oldSize.height;
    for (auto& child : subviews_) {
        const unsigned mask = child->autoresizingMask_;
        if (mask == AutoresizingNone) continue;
        Rect f = child->frame_;
        // The change is shared among the flexible parts, as the device does.
        auto share = [](double delta, bool before, bool size, bool after, double& origin, double& length) {
            const int parts = int(before) + int(size) + int(after);
            if (parts == 0) return;
            const double each = delta / parts;
            if (before) origin += each;
            if (size) length += each;
        };
        share(dw, mask & AutoresizingFlexibleLeftMargin, mask & AutoresizingFlexibleWidth,
              mask & AutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
        share(dh, mask & AutoresizingFlexibleTopMargin, mask & AutoresizingFlexibleHeight,
              mask & AutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
        child->setFrame(f);
    }
}

// Coordinates: a point in this view's bounds ↔ the window, through each ancestor's frame and bounds origin.

Point View::convertPointToView(Point p, const View* target) const {
    // Up to the root: each step adds the view's frame origin and removes its scroll offset. The root's bounds
    // coordinates are the window coordinates.
    Point inRoot = p;
    const View* v = this;
    // A view at frame origin (10, 20), scrolled to bounds origin (0, 5), maps its point (1, 1) to
    // (11, 16) in its superview. The root's own frame is never added.
    for (auto parent = v->superview_.lock(); parent; parent = v->superview_.lock()) {
        inRoot.x += v->frame_.x() - v->boundsOrigin_.x;
        inRoot.y += v->frame_.y() - v->boundsOrigin_.y;
        v = parent.get();
    }
    if (!target) return inRoot;
    return target->convertPointFromView(inRoot, nullptr);
}

// Subtracts where this view's bounds point (0, 0) lands in the window. Only translation is
// modelled, so convertRectToView carries sizes over unchanged.
Point View::convertPointFromView(Point p, const View* source) const {
    const Point inWindow = source ? source->convertPointToView(p, nullptr) : p;
    const Point origin = convertPointToView({0, 0}, nullptr);
    return {inWindow.x - origin.x, inWindow.y - origin.y};
}

Rect View::convertRectToView(const Rect& rect, const View* target) const {
    const Point o = convertPointToView(rect.origin, target);
    return {o, rect.size};
}

// Hit testing.

bool View::pointInside(Point p) const {
    return bounds().contains(p);
}

std::shared_ptr<View> View::hitTest(Point p) {
    // A hidden, non-interactive, nearly transparent or animation-blocked view removes its whole
    // subtree from touches. Because pointInside is checked first, a child sticking out of its
    // parent's bounds cannot be hit in that area.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (Animator::shared().blocksInteraction(*this)) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Tries the front-most child first. The point moves into the child's bounds by removing the
    // child's frame origin and adding its scroll offset.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& child = *it;
        const Point local{p.x - child->frame_.x() + child->boundsOrigin_.x,
                          p.y - child->frame_.y() + child->boundsOrigin_.y};
        if (auto hit = child->hitTest(local)) return hit;
    }
    return selfView();
}

bool View::endEditing(bool) {
    auto responder = Application::shared().firstResponder();
    auto view = std::dynamic_pointer_cast<View>(responder);
    // Returns true when no responder in this subtree holds focus.
    if (view && view->isDescendantOf(*this)) return view->resignFirstResponder();
    return true;
}

// Presentation values.

Rect View::presentationFrame() const {
    // The model value is used when the animator has nothing in flight for this view.
    return Animator::shared().presentationFrame(*this).value_or(frame_);
}

double View::presentationAlpha() const {
    return Animator::shared().presentationAlpha(*this).value_or(alpha_);
}

OptionalColor View::presentationBackgroundColor() const {
    return Animator::shared().presentationBackground(*this).value_or(backgroundColor_);
}

}  // namespace uikit
