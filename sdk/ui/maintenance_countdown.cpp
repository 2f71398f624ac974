/*
 * Counts a maintenance hold down to a fixed deadline on the main run loop's clock and reports each
 * second as "HH:MM:SS" through onTick. start() sets the deadline, schedules a repeating one-second
 * timer, queues an immediate first tick, and installs a one-time observer that ticks again when
 * the app returns to the foreground. The panels it may close are held weakly. At zero it stops and
 * dismisses the presenter only when the installed panel is one of them. Every callback captures a
 * weak reference, so the countdown's lifetime belongs to the panels that hold it.
 */
#include "sdk/ui/maintenance_countdown.h"

#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "sdk/ui/popup_presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace corvane {

std::int64_t MaintenanceCountdown::clampHold(std::int64_t holdSeconds) {
    // For example, -5 becomes 0 and 5000000000 becomes 2147483647.
    return std::clamp<std::int64_t>(holdSeconds, 0, INT32_MAX);
}

std::shared_ptr<MaintenanceCountdown> MaintenanceCountdown::create(std::int64_t holdSeconds) {
    // Built with new because the constructor is private; the object must be owned by a shared_ptr
    // for weak_from_this in start to work.
    return std::shared_ptr<MaintenanceCountdown>(new MaintenanceCountdown(clampHold(holdSeconds)));
}

MaintenanceCountdown::~MaintenanceCountdown() {
    stop();
    if (foregroundObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(foregroundObserver_);
}

void MaintenanceCountdown::attach(const std::shared_ptr<uikit::ViewController>& panel) {
    // Held weakly: a panel owns its countdown, so a strong reference back would keep both alive.
    panels_.push_back(panel);
}

std::string MaintenanceCountdown::clockText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    // For example, 3725 gives "01:02:05". Hours are not capped, so large holds print more than two
    // hour digits; the 32-byte buffer fits the clamped maximum.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return text;
}

std::int64_t MaintenanceCountdown::secondsLeft() const {
    const auto left = deadline_ - platform::RunLoop::main().now();
    if (left <= platform::Duration::zero()) return 0;
    // Rounds up, so 2.3 s left gives 3 and exactly 0 or less gives 0.
    return std::chrono::ceil<std::chrono::seconds>(left).count();
}

std::string MaintenanceCountdown::text() const {
    // With 3 whole seconds left this shows "00:00:02"; in the last second it shows "00:00:00", and
    // the negative value it would otherwise print is floored by clockText.
    return clockText(secondsLeft() - 1);
}

void MaintenanceCountdown::start() {
    // Restarting replaces any running timer and measures a new deadline from now.
    stop();
    deadline_ = platform::RunLoop::main().now() + std::chrono::seconds(hold_);
    std::weak_ptr<MaintenanceCountdown> weak = weak_from_this();
    timer_ = platform::Timer::scheduled(platform::seconds(1), true, [weak](platform::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            // Once the countdown is gone, the timer cancels itself.
            timer.invalidate();
            return;
        }
        self->tick();
    });
    timer_->setPausesWhileSuspended(true);
    // Added once, even across restarts; the destructor removes it.
    if (!foregroundObserver_) {
        // Back from the background: the time away is caught up at once.
        foregroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            uikit::ApplicationWillEnterForegroundNotification, [weak](const platform::Notification&) {
                if (auto self = weak.lock(); self && self->isRunning()) self->tick();
            });
    }
    // The first tick runs once the panel that shows it is up.
    platform::dispatchAsyncMain([weak] {
        if (auto self = weak.lock(); self && self->isRunning()) self->tick();
    });
}

bool MaintenanceCountdown::ownsInstalledPanel() const {
    auto installed = PopupPresenter::sharedManager().rootPanel();
    if (!installed) return false;
    return std::any_of(panels_.begin(), panels_.end(),
                       [&](const auto& panel) { return panel.lock() == installed; });
}

// Above zero it only reports. At zero it stops first, so a queued first tick or a foreground tick
// finds isRunning false and does nothing.
void MaintenanceCountdown::tick() {
    if (secondsLeft() > 0) {
        if (onTick) onTick(text());
        return;
    }
    auto& presenter = PopupPresenter::sharedManager();
    // A fade that runs now may be the notice giving way to the popup that followed it: look again next
    // second.
    if (presenter.isDismissing()) return;
    stop();
    if (ownsInstalledPanel()) PopupPresenter::dismissAnimated(true, nullptr);
}

void MaintenanceCountdown::stop() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

}  // namespace corvane
