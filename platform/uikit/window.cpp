/*
 * Makes a view the top of the view tree: a window starts hidden, joins the application's registry
 * when shown, and leaves it when hidden or destroyed. Its root controller's view is inserted as
 * the bottom subview filling the bounds, but only once the window is shown, and each layout pass
 * refits it.
 */
#include "platform/uikit/window.h"

#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"

namespace uikit {

Window::Window() : Window(Screen::mainBounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    // Calls the base setter, so construction hides the view without the override's registry work.
    View::setHidden(true);
}

Window::~Window() {
    Application::shared().unregisterWindow(this);
}

std::shared_ptr<Window> Window::window() const {
    return std::const_pointer_cast<Window>(selfAs<Window>());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    // The old root view is removed only while it is still this window's direct subview, so a view
    // already moved elsewhere stays where it is.
    if (root_ && root_->isViewLoaded() && root_->viewIfLoaded()->superview().get() == this) {
        root_->viewIfLoaded()->removeFromSuperview();
    }
    root_ = std::move(controller);
    if (!isHidden()) installRootView();
}

void Window::installRootView() {
    if (!root_) return;
    const auto& rootView = root_->view();
    if (rootView->superview().get() == this) return;
    rootView->setFrame(bounds());
    rootView->setAutoresizingMask(AutoresizingFill);
    insertSubview(rootView, 0);
}

void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    View::setHidden(hidden);
    auto& app = Application::shared();
    if (hidden) {
        app.unregisterWindow(this);
    } else {
        app.registerWindow(selfAs<Window>());
        installRootView();
        setNeedsLayout();
    }
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    Application::shared().setKeyWindow(selfAs<Window>());
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::layoutSubviews() {
    if (root_ && root_->isViewLoaded() && root_->viewIfLoaded()->superview().get() == this) {
        root_->viewIfLoaded()->setFrame(bounds());
    }
}

}  // namespace uikit
