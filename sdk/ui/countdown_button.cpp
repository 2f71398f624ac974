/*
 * Drives a code-request button through idle, counting and again states. Each tap runs startBlock
 * and may call startCountDown, which fixes a deadline and starts a repeating one-second timer.
 * Each tick recomputes the seconds left and restyles the button until finishCount. haveBeenIn_,
 * deadline_ and timer_ are the shared state. reset and finishCount both stop the timer and clear
 * haveBeenIn_, and differ only in the title they restore. App-state observers reach the button
 * through weak pointers and are removed in the destructor.
 */
#include "sdk/ui/countdown_button.h"

#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>
#include <chrono>

namespace corvane {

// The constructor is private, so every button comes through here, and build runs only once the
// shared_ptr owns the button.
std::shared_ptr<CountdownButton> CountdownButton::create() {
    std::shared_ptr<CountdownButton> button(new CountdownButton());
    button->build();
    return button;
}

CountdownButton::~CountdownButton() {
    // Invalidating the timer here stops any pending tick. The observers are removed by the ids
    // that build stored.
    stopTimer();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(backgroundObserver_);
    center.removeObserver(foregroundObserver_);
}

void CountdownButton::build() {
    normalTitle_ = ui::localized("获取验证码");
    // againTitle starts equal to the normal title until a caller sets it.
    againTitle = normalTitle_;
    sendingTitleText = ui::localized("后获取");
    setTitle(normalTitle_);
    setupStyle();
    addTarget(selfAs<CountdownButton>(), &CountdownButton::tapAction, uikit::ControlEventTouchUpInside);

    // The observers hold only a weak pointer, so the notification centre never keeps the button
    // alive.
    std::weak_ptr<CountdownButton> weak = selfAs<CountdownButton>();
    auto& center = platform::NotificationCenter::defaultCenter();
    backgroundObserver_ = center.addObserver(uikit::ApplicationDidEnterBackgroundNotification, [weak](auto&) {
        if (auto button = weak.lock()) button->applicationDidEnterBackground();
    });
    foregroundObserver_ =
        center.addObserver(uikit::ApplicationWillEnterForegroundNotification, [weak](auto&) {
            if (auto button = weak.lock()) button->applicationWillEnterForeground();
        });
}

void CountdownButton::setNormalTitle(const std::string& title) {
    // Each setter returns early on an unchanged value, so repeated assignment causes no restyle.
    if (title == normalTitle_) return;
    normalTitle_ = title;
    setTitle(title);
    setupStyle();
}

void CountdownButton::setHighlightedColor(const uikit::Color& color) {
    if (color == highlightedColor_) return;
    highlightedColor_ = color;
    setupStyle();
}

void CountdownButton::setDisabledColor(const uikit::Color& color) {
    if (color == disabledColor_) return;
    disabledColor_ = color;
    setupStyle();
}

void CountdownButton::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    setupStyle();
}

void CountdownButton::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    setupStyle();
}

void CountdownButton::setHlType(std::int64_t type) {
    if (type == hlType_) return;
    hlType_ = type;
    setupStyle();
}

void CountdownButton::setHlEnabled(bool enabled) {
    if (enabled == hlEnabled_) return;
    hlEnabled_ = enabled;
    setupStyle();
}

void CountdownButton::setupStyle() {
    // Everything is reset first. Switching hlType, for example from kBackground to
    // kTitleColorOnly, then leaves no old background or border behind.
    setBackgroundColor(uikit::Color::clear());
    layer().borderColor = uikit::Color::clear();
    layer().borderWidth = 0;
    setClipsToBounds(false);

    // While counting, the button takes disabledColor_ and ignores touches, whatever hlEnabled_
    // says. An unknown hlType keeps only the reset look plus this interaction setting.
    const bool live = hlEnabled_ && !haveBeenIn_;
    const uikit::Color stateColor = live ? highlightedColor_ : disabledColor_;
    setUserInteractionEnabled(live);
    switch (hlType_) {
        case kTitleColorOnly:
            setTitleColor(stateColor);
            break;
        case kTitleAndBorder:
            setTitleColor(stateColor);
            layer().borderColor = stateColor;
            layer().borderWidth = borderWidth_;
            layer().cornerRadius = cornerRadius_;
            setClipsToBounds(cornerRadius_ > 0);
            break;
        case kBackground:
            setTitleColor(uikit::Color::whiteColor());
            setBackgroundColor(stateColor);
            layer().cornerRadius = cornerRadius_;
            setClipsToBounds(cornerRadius_ > 0);
            break;
        default:
            break;
    }
}

void CountdownButton::tapAction() {
    // Copied: the block may replace itself or release the form that owns this button.
    auto keep = selfAs<CountdownButton>();
    if (auto block = startBlock) block();
    if (autoCountDown) startCountDown();
}

// With 42 seconds left this gives "42s " followed by sendingTitleText.
std::string CountdownButton::sendingTitle(std::int64_t secondsLeft) const {
    return std::to_string(secondsLeft) + "s " + sendingTitleText;
}

std::int32_t CountdownButton::timeout() const {
    if (!haveBeenIn_) return 0;
    const auto left = deadline_ - platform::RunLoop::main().now();
    // A deadline at or before now gives 0, which tick turns into finishCount.
    if (left <= platform::Duration::zero()) return 0;
    // Whole seconds, rounded up: a count of 120 shows 120 until the first second has passed.
    const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
    // The min only guards the narrowing to 32 bits. With 0.3 seconds left the result is still 1.
    return static_cast<std::int32_t>(std::min<std::int64_t>(whole, INT32_MAX));
}

void CountdownButton::startCountDown() {
    // Cancelling first keeps a restart from running two timers.
    stopTimer();
    haveBeenIn_ = true;
    // A negative size counts as 0. The deadline is then now, so the first tick sees 0 seconds and
    // ends the count at once.
    const std::int64_t size = std::clamp<std::int64_t>(countDownSize, 0, INT32_MAX);
    deadline_ = platform::RunLoop::main().now() + std::chrono::seconds(size);
    std::weak_ptr<CountdownButton> weak = selfAs<CountdownButton>();
    // The timer captures a weak pointer and invalidates itself once the button is gone.
    timer_ = platform::Timer::scheduled(platform::seconds(1), true, [weak](platform::Timer& timer) {
        auto button = weak.lock();
        if (!button) {
            timer.invalidate();
            return;
        }
        button->tick();
    });
    timer_->setPausesWhileSuspended(true);
    // Ticking now shows "60s …" at once for the default size, rather than after the first second.
    tick();
}

void CountdownButton::tick() {
    // Guards against a tick arriving after reset or finishCount.
    if (!haveBeenIn_) return;
    const std::int32_t left = timeout();
    if (left < 1) {
        finishCount();
        return;
    }
    setTitle(sendingTitle(left));
    setupStyle();
}

void CountdownButton::finishCount() {
    stopTimer();
    haveBeenIn_ = false;
    setTitle(againTitle);
    setupStyle();
}

void CountdownButton::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void CountdownButton::applicationDidEnterBackground() {
    // Nothing to remember: the deadline already says when the count ends.
}

void CountdownButton::applicationWillEnterForeground() {
    // Without both a live timer and a running count there is nothing to redraw.
    if (timer_ && haveBeenIn_) tick();
}

void CountdownButton::reset() {
    // Unlike finishCount, this restores the normal title, not againTitle.
    stopTimer();
    haveBeenIn_ = false;
    setTitle(normalTitle_);
    setupStyle();
}

}  // namespace corvane
