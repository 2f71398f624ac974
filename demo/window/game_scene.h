// The demo game's own screen for the window mode: a small scene of our own (sky, sun, hills, a hopping hero),
// the game's status line and its "Log in" button. The SDK's panels, toasts and alerts appear over it, as over
// a real game. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"

#include <functional>
#include <memory>
#include <string>

namespace demo {

class GameSceneController : public uikit::ViewController {
  public:
    static constexpr const char* kLoginTitle = "Log in";

    std::string typeName() const override { return "GameSceneController"; }

    // What the game's own button does.
    std::function<void()> onLogin;

    void setStatus(const std::string& text);
    void setLoginEnabled(bool enabled);
    const std::shared_ptr<uikit::Button>& loginButton() const { return loginButton_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // Moves the hero along its hop for the run loop's clock; the window calls it every frame.
    void advanceScene();

  private:
    std::shared_ptr<uikit::View> ground_;
    std::shared_ptr<uikit::View> sun_;
    std::shared_ptr<uikit::View> hero_;
    std::shared_ptr<uikit::Label> titleLabel_;
    std::shared_ptr<uikit::Label> statusLabel_;
    std::shared_ptr<uikit::Button> loginButton_;
};

}  // namespace demo
