// FramePump: for a game whose engine runs its own frame loop. The SDK does its main-thread work (network
// answers, the panels' animations and layout, timers such as a code's countdown) in small tasks; the engine
// runs them with one call per frame, on the main thread, within a time budget it chooses. No SDK thread
// polls: while the engine sleeps, work arriving from the SDK's threads wakes it through the work-arrived
// handler.
//
// A game that Corvane hosts (the launcher runs the application main loop) never calls this: the main loop
// runs the same work.
//
// Time: the SDK's timers run on a steady clock. A frame that comes late runs every timer that fell due
// meanwhile, once; a stalled or backgrounded game loses no answer, and the countdowns catch up when it
// returns to the foreground (see Input::enterForeground).
#pragma once

#include "Corvane/Export.h"

#include <chrono>
#include <functional>

namespace corvane {

// What one frame's pump did and what it leaves.
struct FrameReport {
    // The SDK tasks that ran in this call.
    int tasksRun = 0;
    // True when work was still ready as the budget ran out: call again next frame without sleeping.
    bool workRemains = false;
    // How long until the SDK's next timer falls due (zero when work remains); kNothingScheduled when no timer
    // is set. An engine that sleeps may sleep this long, or until the work-arrived handler wakes it.
    std::chrono::nanoseconds nextDueIn{};
    static constexpr std::chrono::nanoseconds kNothingScheduled = std::chrono::nanoseconds::max();
};

class CORVANE_API FramePump {
  public:
    // A budget that leaves most of a 60 Hz frame to the game.
    static constexpr std::chrono::microseconds kDefaultBudget{2000};

    // Runs the SDK's ready tasks and due timers until none is left or `budget` has passed (a task is never
    // cut short, and at least one runs when one is ready). Every PlatformDelegate call and every handler the
    // game gave the SDK runs inside this call. Main thread only: from another thread, or from inside an SDK
    // callback that this call is running, it runs nothing, logs the misuse and reports no work.
    static FrameReport runFrame(std::chrono::microseconds budget = kDefaultBudget);

    // Called when work arrives for the SDK's main thread while none was waiting, so that an engine asleep
    // between frames can wake itself (post an event to its own loop, signal its condition variable). It is
    // called on whatever thread brought the work, often one of the SDK's own: it must be quick and
    // thread-safe and must not call the SDK. An empty function removes it.
    static void setWorkArrivedHandler(std::function<void()> handler);

    FramePump() = delete;
};

}  // namespace corvane
