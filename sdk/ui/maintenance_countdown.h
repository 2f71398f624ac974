// MaintenanceCountdown: the count of the maintenance notice, from the server's "hold" seconds down to zero.
// It runs to a deadline on the run loop's monotonic clock (time spent in the background counts), ticks once a
// second on a main-loop timer (the first tick right after the notice is up), and at zero dismisses the
// presenter only when the installed panel is one of its own launch panels — the notice, or the game popup
// that followed it — never a panel the player opened since. It lives as long as one of those panels holds it.
// Main thread only.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/uikit/view_controller.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class MaintenanceCountdown : public std::enable_shared_from_this<MaintenanceCountdown> {
  public:
    // A hold below zero counts as zero; a hold beyond the 32-bit range is clamped to it.
    static std::shared_ptr<MaintenanceCountdown> create(std::int64_t holdSeconds);
    ~MaintenanceCountdown();

    static std::int64_t clampHold(std::int64_t holdSeconds);

    // A launch panel the count may dismiss at zero.
    void attach(const std::shared_ptr<uikit::ViewController>& panel);
    // Hears every tick with the text to show ("HH:MM:SS").
    std::function<void(const std::string&)> onTick;

    // Schedules the first tick on the main queue and the one-second timer.
    void start();
    bool isRunning() const { return timer_ != nullptr; }
    // The text for the time left now: one second less than the whole seconds left, as the notice counts.
    std::string text() const;
    std::int64_t secondsLeft() const;

    static std::string clockText(std::int64_t seconds);

  private:
    explicit MaintenanceCountdown(std::int64_t hold) : hold_(hold) {}
    void tick();
    bool ownsInstalledPanel() const;
    void stop();

    std::int64_t hold_;
    platform::TimePoint deadline_{};
    std::shared_ptr<platform::Timer> timer_;
    std::vector<std::weak_ptr<uikit::ViewController>> panels_;
    std::uint64_t foregroundObserver_ = 0;
};

}  // namespace corvane
