// Windows: the roots of the view tree. Each has a level (the game's window at the normal level, banners at
// the status-bar level, alerts above) and a root view controller whose view fills it; one window is the key
// window, on which the SDK shows its panels. Windows start hidden; a window joins the application's list when
// it is shown and leaves it when it is hidden or released (the application holds windows weakly, as their
// owners hold them).
#pragma once

#include "platform/uikit/view.h"

#include <memory>

namespace uikit {

class ViewController;

using WindowLevel = double;
inline constexpr WindowLevel WindowLevelNormal = 0;
inline constexpr WindowLevel WindowLevelStatusBar = 1000;
inline constexpr WindowLevel WindowLevelAlert = 2000;

class Window : public View {
  public:
    // A hidden window covering the main screen.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string typeName() const override { return "Window"; }
    std::shared_ptr<Window> window() const override;

    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel level) { level_ = level; }

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    // Installs the controller's view filling the window (at once when the window is shown, else when it is).
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    void layoutSubviews() override;

  private:
    void installRootView();
    WindowLevel level_ = WindowLevelNormal;
    std::shared_ptr<ViewController> root_;
};

using WindowRef = std::shared_ptr<Window>;

}  // namespace uikit
