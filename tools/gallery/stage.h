// The stage one gallery state is set up on: a fresh app sandbox over the built Demo.app (its Info.plist and
// resource bundle), a device profile for the chosen screen and language, the run loop on virtual time, and
// the game's key window with a simple backdrop, so panels dim something as they do over a game. Between
// states the stage takes everything the SDK shows off the screen again.
#pragma once

#include "platform/foundation/values.h"
#include "tools/gallery/icon_server.h"
#include "tools/gallery/screens.h"

#include <functional>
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
    const LanguageSpec& language() const { return language_; }
    const std::shared_ptr<uikit::ViewController>& host() const { return host_; }

    // Lets animations and layout finish on the run loop's clock.
    void settle();
    // Moves the run loop's clock on.
    void runFor(double seconds);
    // Runs the loop until the condition holds (or the time passes on the loop's clock); false on time-out.
    bool runUntil(const std::function<bool()>& done, double seconds);

    // The records the panels read, in the stage's app sandbox: the logged-in user ("UserInfor", replaced
    // whole; an empty value removes it) and the server configuration ("ConfigInfor").
    void storeUser(const platform::Value& user);
    void storeConfig(const platform::Value& config);

    // The address of a game icon served on loopback (started on first use).
    std::string iconUrl();
    // Removes panels, alerts, toasts, the HUD and the loading banner.
    void clear();
    // Draws the screen as it is now into a PNG file.
    bool capture(const std::string& path) const;

  private:
    ScreenSpec screen_;
    LanguageSpec language_;
    std::string home_;
    std::unique_ptr<IconServer> iconServer_;
    std::shared_ptr<uikit::Window> window_;
    std::shared_ptr<uikit::ViewController> host_;
    bool ready_ = false;
};

}  // namespace gallery
