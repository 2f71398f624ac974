// Navigation controllers: a stack of view controllers of which the top one's view is shown below a navigation
// bar. Pushing and popping slide the views over kTransitionDuration on the run loop's clock when animated.
// The bar can be hidden (the SDK's panels hide it and draw their own header) and tinted.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"

#include <memory>
#include <vector>

namespace uikit {

class NavigationBar : public View {
  public:
    NavigationBar();
    std::string typeName() const override { return "NavigationBar"; }

    const OptionalColor& barTintColor() const { return barTintColor_; }
    void setBarTintColor(const OptionalColor& color) { barTintColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    void layoutSubviews() override;

    static constexpr double kHeight = 44;

  private:
    OptionalColor barTintColor_;
    bool translucent_ = true;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
};

class NavigationController : public ViewController {
  public:
    NavigationController();
    // Use create(): the root is made a child once the controller is owned by a shared pointer.
    static std::shared_ptr<NavigationController> create(const std::shared_ptr<ViewController>& root);

    std::string typeName() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated);
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

  private:
    Rect contentFrame() const;
    void install(const std::shared_ptr<ViewController>& controller);
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool forward, bool animated, const std::vector<std::shared_ptr<ViewController>>& leaving);
    void updateBar();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

using NavigationControllerRef = std::shared_ptr<NavigationController>;

}  // namespace uikit
