// View controllers: own a root view (loaded on first use: loadView, then viewDidLoad), hear of its appearance
// (viewWillAppear/viewDidAppear and the disappearing pair, driven by the view joining or leaving a window, or
// by a transition), of its layout passes (viewWillLayoutSubviews/viewDidLayoutSubviews), hold child
// controllers, and present others modally. Navigation controllers and alert controllers build on this.
#pragma once

#include "platform/uikit/application.h"
#include "platform/uikit/responder.h"
#include "platform/uikit/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

class NavigationController;

enum class ModalPresentationStyle {
    FullScreen,
    PageSheet,
    FormSheet,
    OverFullScreen,
    OverCurrentContext,
    Automatic
};

// Modal presentations and navigation transitions take this long when animated.
inline constexpr double kTransitionDuration = 0.35;

class ViewController : public Responder {
  public:
    ViewController();
    ~ViewController() override;

    virtual std::string typeName() const { return "ViewController"; }

    // The root view, loaded on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
    void setView(std::shared_ptr<View> view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title) { title_ = std::move(title); }

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {}
    // The nearest navigation controller among the ancestors.
    std::shared_ptr<NavigationController> navigationController() const;

    // Modal presentation. The presented controller's view covers the presenting controller's window; when
    // animated it slides in over kTransitionDuration on the run loop's clock and the completion runs at the
    // end.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses the controller this one presented, or this one if it was presented.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;

    // Orientation and status bar.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const {
        return InterfaceOrientationMaskAllButUpsideDown;
    }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::Portrait;
    }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Appearance as the controller last heard it.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const {
        return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
    }

    std::shared_ptr<Responder> nextResponder() const override;

    // The appearance bookkeeping that views and transitions drive. A transition that animates defers the
    // "did" calls until it ends: it brackets its work with AppearanceDeferral and completes the collected
    // controllers.
    void beginAppearance(bool animated);
    void endAppearance();
    void beginDisappearance(bool animated);
    void endDisappearance();

  protected:
    // Called when the controller starts to appear (after viewWillAppear), whatever a subclass does there.
    virtual void appearanceStarted() {}

  private:
    friend class View;
    void viewEnteredWindow();
    void viewLeftWindow();
    void finishPresentation(bool animated, const std::function<void()>& completion);

    std::shared_ptr<View> view_;
    std::string title_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearingAnimated_ = false;
};

// While one lives, controllers whose views join a window get viewWillAppear only; the deferral collects them,
// and complete() sends them viewDidAppear.
class AppearanceDeferral {
  public:
    explicit AppearanceDeferral(bool animated);
    ~AppearanceDeferral();
    AppearanceDeferral(const AppearanceDeferral&) = delete;
    AppearanceDeferral& operator=(const AppearanceDeferral&) = delete;
    // The controllers collected so far (to complete later, after the deferral ended).
    std::vector<std::weak_ptr<ViewController>> take();
    static void complete(const std::vector<std::weak_ptr<ViewController>>& controllers);
    static AppearanceDeferral* current();
    static bool currentAnimated();
    void collect(const std::shared_ptr<ViewController>& controller) { collected_.push_back(controller); }

  private:
    bool animated_;
    AppearanceDeferral* previous_;
    std::vector<std::weak_ptr<ViewController>> collected_;
};

using ViewControllerRef = std::shared_ptr<ViewController>;

}  // namespace uikit
