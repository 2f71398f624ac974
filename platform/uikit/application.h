// The application object and the main screen. The application keeps the shown windows and the key window, the
// first responder, the URLs handed to the system to open, and the application state; entering the background
// and the foreground posts the application notifications through the platform notification center, which the
// SDK's countdowns observe. Tests and the demo deliver taps, swipes and typed text here (see ui_driver.h for
// the higher-level helpers).
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

class Responder;
enum class CaretMove;
class View;
class Window;

inline const std::string ApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline const std::string ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline const std::string ApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline const std::string ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";

enum class ApplicationState { Active, Inactive, Background };

enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };
enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1u << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    InterfaceOrientationMaskLandscapeRight = 1u << 3,
    InterfaceOrientationMaskLandscapeLeft = 1u << 4,
    InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

// The main screen: its bounds come from the device profile ("screen", in portrait); a landscape interface
// orientation swaps width and height, as the device reports its bounds in the current orientation.
class Screen {
  public:
    static Rect mainBounds();
    static double scale() { return 3; }
    static InterfaceOrientation interfaceOrientation();
    static void setInterfaceOrientation(InterfaceOrientation orientation);
};

class Application {
  public:
    static Application& shared();

    // The shown windows, back to front (by level, then in the order they were shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // Asks the system to open a URL; the stand-in records it and answers yes (completion on the main queue).
    bool openURL(const std::string& url, const platform::Value& options = platform::Value::object(),
                 std::function<void(bool)> completion = {});
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // The application's life: these post the application notifications.
    ApplicationState applicationState() const { return state_; }
    void enterBackground();
    void enterForeground();

    // The responder that receives typed text.
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }

    // Events, in screen coordinates. A tap is delivered to the view that hit testing finds in the front-most
    // shown window containing the point; returns that view (null when no view takes the touch).
    std::shared_ptr<View> tapAt(Point screenPoint);
    // A swipe starting at a point; the view under the start receives it.
    std::shared_ptr<View> swipeAt(Point screenPoint, double dx, double dy);
    // Typed text goes to the first responder; false when there is none that takes text.
    bool typeText(const std::string& text);
    // An input method's composition for the first responder (empty: none); false when nothing takes it.
    bool setMarkedText(const std::string& text);
    bool deleteBackward();
    bool deleteForward();
    bool moveCaret(CaretMove move);
    bool pressReturn();

    // Runs the pending layout of every shown window now (the run loop also does it on its own).
    void layoutIfNeeded();
    void scheduleLayoutPass();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

  private:
    friend class Window;
    friend class Responder;
    Application() = default;
    void registerWindow(const std::shared_ptr<Window>& window);
    void unregisterWindow(const Window* window);
    void setKeyWindow(const std::shared_ptr<Window>& window);
    void setFirstResponder(const std::shared_ptr<Responder>& responder) { firstResponder_ = responder; }
    std::shared_ptr<Window> windowAt(Point screenPoint) const;

    struct Entry {
        const Window* window;
        std::weak_ptr<Window> ref;
        std::uint64_t order;
    };
    std::vector<Entry> windows_;
    std::uint64_t nextOrder_ = 0;
    std::weak_ptr<Window> keyWindow_;
    std::weak_ptr<Responder> firstResponder_;
    std::vector<std::string> openedURLs_;
    ApplicationState state_ = ApplicationState::Active;
    bool layoutScheduled_ = false;
};

}  // namespace uikit
