// CountdownButton: the "get code" button of the account forms. A tap asks for a code (startBlock); once a
// code was sent the button is disabled and shows the seconds left until another code may be asked for, then
// shows its again-title and can be used again.
//
// The count runs to a deadline on the run loop's monotonic clock, driven by one main-loop timer that is
// cancelled before any restart, so a second start never doubles the speed. The timer does not fire while the
// app is suspended; coming back to the foreground recomputes the seconds left from the deadline at once, so
// time spent in the background is caught up exactly once. The timer and the app-state observers go away with
// the button. Main thread only.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

class CountdownButton : public uikit::Button {
  public:
    // How the state colour is applied.
    enum HighlightType : std::int64_t { kTitleColorOnly = 0, kTitleAndBorder = 1, kBackground = 2 };

    static std::shared_ptr<CountdownButton> create();
    ~CountdownButton() override;
    std::string typeName() const override { return "CountdownButton"; }

    // Titles: shown before the first count, after a count ended, and while counting ("<n>s " then this text;
    // the text is shown as it is, never read as a format).
    const std::string& normalTitle() const { return normalTitle_; }
    void setNormalTitle(const std::string& title);
    std::string againTitle;
    std::string sendingTitleText;

    const uikit::Color& highlightedColor() const { return highlightedColor_; }
    void setHighlightedColor(const uikit::Color& color);
    const uikit::Color& disabledColor() const { return disabledColor_; }
    void setDisabledColor(const uikit::Color& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::int64_t hlType() const { return hlType_; }
    void setHlType(std::int64_t type);
    bool hlEnabled() const { return hlEnabled_; }
    void setHlEnabled(bool enabled);

    std::int64_t countDownSize = 60;  // seconds
    bool autoCountDown = true;        // a tap starts the count itself
    std::function<void()> startBlock;

    // Seconds left in the running count (0 when not counting).
    std::int32_t timeout() const;
    // True while counting.
    bool haveBeenIn() const { return haveBeenIn_; }
    bool hasTimer() const { return timer_ != nullptr; }

    void setupStyle();
    void tapAction();
    // Starts (or restarts) the count from countDownSize.
    void startCountDown();
    void reset();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // The title while counting with this many seconds left.
    std::string sendingTitle(std::int64_t secondsLeft) const;

  private:
    CountdownButton() = default;
    void build();
    void tick();
    void finishCount();
    void stopTimer();

    std::string normalTitle_;
    uikit::Color highlightedColor_ = uikit::Color::rgb255(65, 129, 254);
    uikit::Color disabledColor_ = uikit::Color::rgb255(210, 210, 210);
    double cornerRadius_ = 0;
    double borderWidth_ = 0.5;
    std::int64_t hlType_ = kTitleColorOnly;
    bool hlEnabled_ = true;
    bool haveBeenIn_ = false;
    platform::TimePoint deadline_{};
    std::shared_ptr<platform::Timer> timer_;
    std::uint64_t backgroundObserver_ = 0;
    std::uint64_t foregroundObserver_ = 0;
};

}  // namespace corvane
