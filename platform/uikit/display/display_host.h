// The display host: an SDL2 window that shows the view tree as the device's screen and turns the desktop's
// input into the application's events. A mouse click becomes a tap at that point (a drag becomes a swipe),
// typed text goes to the first responder (Backspace deletes, Return returns), minimising the window sends the
// app to the background and restoring it brings it back. Every frame runs the main run loop's due work and
// draws the screen, at the display's refresh rate, so animations play as they would on the device.
//
// Used by the demo's window mode. Main thread only.
#pragma once

#include "platform/uikit/geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace uikit::display {

class DisplayHost {
  public:
    // Opens a window for Screen::mainBounds(); null with the reason in `error` when there is no display.
    static std::unique_ptr<DisplayHost> open(const std::string& title, std::string& error);
    ~DisplayHost();
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    // Runs frames until the window is closed or stop() is called. `eachFrame` runs once per frame after the
    // events and the run loop's work.
    void run(const std::function<void()>& eachFrame = {});
    void stop() { running_ = false; }

    // Pixels per point of the window, and the display's refresh rate in frames per second.
    double scale() const { return scale_; }
    int refreshRate() const { return refreshRate_; }

    // Input as the desktop would send it, through the window's event queue (for a scripted player).
    void postClick(Point screenPoint);
    void postText(const std::string& text);
    // Saves the window's next presented frame as a PNG file; `saved` runs with the outcome.
    void saveScreenshot(const std::string& path, std::function<void(bool saved)> saved = {});

  private:
    struct Impl;
    explicit DisplayHost(std::unique_ptr<Impl> impl);
    void handleEvents();
    void drawFrame();

    std::unique_ptr<Impl> impl_;
    double scale_ = 1;
    int refreshRate_ = 60;
    bool running_ = false;
};

}  // namespace uikit::display
