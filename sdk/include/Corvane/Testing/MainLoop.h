// MainLoop: the main thread's loop as a test drives it. A TestApp switches it to virtual time: when nothing
// is ready to run and no outside work (an HTTP request, a task on the SDK's threads) is pending, the clock
// jumps to the next timer, so countdowns, retries and time-outs of minutes pass in milliseconds of real time.
// While outside work is pending the loop waits for it for real and virtual time stands still.
//
// Every SDK answer (PlatformDelegate calls, initSDK's handler, a panel's taps) runs inside these calls.
// Main thread only.
#pragma once

#include "Corvane/Export.h"

#include <chrono>
#include <functional>

namespace corvane::testing {

class CORVANE_API MainLoop {
  public:
    // Runs the loop until `done` answers true (checked before every task) or `limit` has passed on the
    // loop's clock. Answers done().
    static bool runUntil(const std::function<bool()>& done,
                         std::chrono::nanoseconds limit = std::chrono::seconds(60));
    // Runs everything that falls due within `span` on the loop's clock: time passes by that much.
    static void runFor(std::chrono::nanoseconds span);
    // Runs what is ready now and the timers already due; never waits, never moves the clock.
    static void runReady();
    // The loop's clock, for measuring virtual spans (differences only).
    static std::chrono::nanoseconds now();
    // Virtual time on or off (a TestApp turns it on).
    static void useVirtualTime(bool on);

    MainLoop() = delete;
};

}  // namespace corvane::testing
