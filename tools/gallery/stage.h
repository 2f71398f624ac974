// The stage one gallery state is set up on: a fresh app sandbox over the built Demo.app (its Info.plist and
// resource bundle), a device profile for the chosen screen and language, the run loop on virtual time, and
// the game's key window with a simple backdrop, so panels dim something as they do over a game. Between
// states the stage takes everything the SDK shows off the screen again.
#pragma once

#include "tools/gallery/screens.h"

#include <memory>
#include <string>

namespace uikit {
class ViewController;
class Window;
}  // namespace uikit

namespace gallery {

class Stage {
  public:
    Stage(const ScreenSpec& screen, const LanguageSpec& language, const std::string& appDir);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool ready() const { return ready_; }
    const ScreenSpec& screen() const { return screen_; }
    const std::shared_ptr<uikit::ViewController>& host() const { return host_; }

    // Lets animations and layout finish on the run loop's clock.
    void settle();
    // Moves the run loop's clock on.
    void runFor(double seconds);
    // Removes panels, alerts, toasts, the HUD and the loading banner.
    void clear();
    // Draws the screen as it is now into a PNG file.
    bool capture(const std::string& path) const;

  private:
    ScreenSpec screen_;
    std::string home_;
    std::shared_ptr<uikit::Window> window_;
    std::shared_ptr<uikit::ViewController> host_;
    bool ready_ = false;
};

}  // namespace gallery
