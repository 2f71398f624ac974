// The main run loop and the dispatch queues.
//
// Everything the SDK does "on the main queue" is posted to the one main run loop; the main thread is the
// process's initial thread. Background work runs on global concurrent queues or on named queues. Time comes
// from the run loop's clock: a test switches the loop to virtual time, and the loop then jumps to the next
// timer as soon as nothing is ready to run and no outside work (an HTTP request in flight, a background task)
// is pending. So a 120-second countdown or ten retries run in milliseconds and in a fixed order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

using Task = std::function<void()>;
using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// Seconds as a Duration: seconds(0.05).
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

class RunLoop {
  public:
    static RunLoop& main();

    // True on the process's initial thread.
    static bool isMainThread();

    // Schedules a task to run on the main thread, after the tasks already posted.
    void post(Task task);

    // Schedules a task after a delay on the loop's clock; returns an id for cancel().
    std::uint64_t postAfter(Duration delay, Task task);
    void cancel(std::uint64_t timerId);

    // Runs tasks and due timers until stop() is called.
    void run();
    void stop();

    // Runs until `done` answers true, or until `limit` has passed on the loop's clock. Returns done().
    bool runUntil(const std::function<bool()>& done, Duration limit = seconds(30));

    // Runs everything due within the next `span` on the loop's clock.
    void runFor(Duration span);

    // Runs the tasks that are ready now and the timers already due; does not wait.
    void runOnce();

    // One engine frame's share of the loop: runs ready tasks and due timers, never waiting, until none is
    // left or `budget` (real time) has passed. At least one task runs when one is ready, so a tiny budget
    // still makes progress; a task is never cut short, so one long task may overrun the budget. Says what is
    // left so the engine knows whether to call again at once or when.
    struct FrameWork {
        int tasksRun = 0;
        bool workRemains = false;  // something was ready or due when the budget ran out
        // Until the earliest timer on the loop's clock (zero when work remains); none when no timer is set.
        std::optional<Duration> nextDueIn;
    };
    FrameWork runDue(Duration budget);

    // Called when work arrives for a loop that had nothing ready: a post to an empty queue, or a timer that
    // becomes the earliest. Runs on the thread that brought the work (any thread), outside the loop's lock;
    // it must be quick and must not call the loop back synchronously. An engine that sleeps between frames
    // wakes itself from here. Null removes it.
    void setWorkArrivedHandler(std::function<void()> handler);

    // Virtual time: the clock starts at the current point and only moves when the loop jumps to the next
    // timer.
    void useVirtualTime(bool on);
    TimePoint now() const;

    // Work outside the loop whose result will be posted back (an HTTP request, a background task). While any
    // is pending, virtual time stands still and the loop waits for real.
    void beginOutsideWork();
    void endOutsideWork();

    // The application is suspended (in the background): timers that pause while suspended skip their firings,
    // while the clock runs on. The application object sets this as it enters and leaves the background.
    void setAppSuspended(bool suspended);
    bool isAppSuspended() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

  private:
    RunLoop();
    ~RunLoop();
    struct State;
    std::unique_ptr<State> state_;
};

// Keeps the main run loop from advancing virtual time while it lives.
class OutsideWork {
  public:
    OutsideWork() { RunLoop::main().beginOutsideWork(); }
    ~OutsideWork() { RunLoop::main().endOutsideWork(); }
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;
};

// A dispatch queue. The main queue runs on the main run loop; global queues share a pool of worker threads;
// a named queue is serial or concurrent as created.
class Queue {
  public:
    static std::shared_ptr<Queue> mainQueue();
    static std::shared_ptr<Queue> global();
    static std::shared_ptr<Queue> create(std::string label, bool concurrent);

    virtual ~Queue() = default;
    virtual void async(Task task) = 0;
    // Runs the task on the queue and waits for it. On the main queue from the main thread it runs at once.
    virtual void sync(Task task) = 0;
    const std::string& label() const { return label_; }

  protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}

  private:
    std::string label_;
};

// The shapes the SDK uses most.
void dispatchAsyncMain(Task task);
void dispatchSyncMain(Task task);  // blocks a background caller until the main thread ran the task
void dispatchAfter(Duration delay, const std::shared_ptr<Queue>& queue, Task task);

// A repeating or one-shot timer on the main run loop. The scheduled timer keeps itself alive until it is
// invalidated (or, when it does not repeat, until it fired), as a run loop retains its timers.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats,
                                            std::function<void(Timer&)> block);
    void invalidate();
    bool isValid() const { return valid_; }
    // As on the device, where a suspended app runs no code: the timer does not fire while the app is
    // suspended (its firings are skipped, the clock runs on) and resumes with the next firing after the app
    // came back.
    void setPausesWhileSuspended(bool pauses) { pausesWhileSuspended_ = pauses; }

  private:
    Timer(Duration interval, bool repeats, std::function<void(Timer&)> block);
    void arm();
    Duration interval_;
    bool repeats_;
    bool valid_ = true;
    bool pausesWhileSuspended_ = false;
    std::uint64_t timerId_ = 0;
    std::function<void(Timer&)> block_;
};

// A counting semaphore. Waits are in real time: a bounded wait blocks the calling thread.
class Semaphore {
  public:
    explicit Semaphore(long value = 0);
    ~Semaphore();
    void signal();
    // Returns true when signalled, false when the timeout passed first.
    bool wait(Duration timeout);
    void wait();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
