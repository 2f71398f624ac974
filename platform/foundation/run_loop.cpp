#include "platform/foundation/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

struct TimerEntry {
    std::uint64_t id;
    Task task;
};

// How the loop sleeps: in ppoll() on one eventfd. Whoever gives it something to do writes to the eventfd, and
// only while the loop sleeps, so a post to a busy loop costs no system call and a sleeping loop is woken by
// exactly one kernel event. `sleepers` is guarded by the loop's mutex.
class Wakeup {
  public:
    Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) {
            std::perror("run loop eventfd");
            std::abort();
        }
    }
    ~Wakeup() { close(fd_); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Called with the loop's mutex held, after the change it announces.
    void wakeIfSleeping() const {
        if (sleepers_ == 0) return;
        const std::uint64_t one = 1;
        while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Releases the lock while it sleeps until woken or until `deadline` (real time; none = until woken).
    void sleep(std::unique_lock<std::mutex>& lock, const TimePoint* deadline) {
        ++sleepers_;
        lock.unlock();
        timespec timeout{};
        if (deadline) {
            const auto left = std::max(
                Duration::zero(), *deadline - TimePoint(std::chrono::steady_clock::now().time_since_epoch()));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        }
        pollfd ready{fd_, POLLIN, 0};
        ppoll(&ready, 1, deadline ? &timeout : nullptr, nullptr);
        std::uint64_t count = 0;
        while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        lock.lock();
        --sleepers_;
    }

  private:
    int fd_;
    int sleepers_ = 0;
};

}  // namespace

struct RunLoop::State {
    mutable std::mutex mutex;
    Wakeup wakeUp;
    std::deque<Task> ready;
    std::multimap<TimePoint, TimerEntry> timers;
    std::unordered_map<std::uint64_t, std::multimap<TimePoint, TimerEntry>::iterator> timerIndex;
    std::uint64_t nextTimerId = 1;
    bool virtualTime = false;
    TimePoint virtualNow{};
    int outsideWork = 0;
    bool stopRequested = false;
    std::atomic<bool> appSuspended{false};
    // Shared so a handler being called survives its replacement on another thread.
    std::shared_ptr<const std::function<void()>> workArrived;

    TimePoint nowLocked() const {
        return virtualTime ? virtualNow : TimePoint(std::chrono::steady_clock::now().time_since_epoch());
    }

    // Takes the next task that may run now: posted tasks first, then the earliest due timer.
    bool takeRunnable(Task& out) {
        if (!ready.empty()) {
            out = std::move(ready.front());
            ready.pop_front();
            return true;
        }
        if (!timers.empty() && timers.begin()->first <= nowLocked()) {
            auto it = timers.begin();
            out = std::move(it->second.task);
            timerIndex.erase(it->second.id);
            timers.erase(it);
            return true;
        }
        return false;
    }
};

RunLoop::RunLoop() : state_(std::make_unique<State>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: background threads may still post to it while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

bool RunLoop::isMainThread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void RunLoop::post(Task task) {
    std::shared_ptr<const std::function<void()>> announce;
    {
        std::lock_guard lock(state_->mutex);
        // Only the first of a burst is announced: the engine runs the whole queue when it wakes.
        if (state_->ready.empty()) announce = state_->workArrived;
        state_->ready.push_back(std::move(task));
        state_->wakeUp.wakeIfSleeping();
    }
    if (announce) (*announce)();
}

std::uint64_t RunLoop::postAfter(Duration delay, Task task) {
    std::uint64_t id;
    std::shared_ptr<const std::function<void()>> announce;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextTimerId++;
        auto when = state_->nowLocked() + std::max(delay, Duration::zero());
        auto it = state_->timers.emplace(when, TimerEntry{id, std::move(task)});
        state_->timerIndex[id] = it;
        // A timer that comes before every other changes when the engine must next run the loop.
        if (it == state_->timers.begin()) announce = state_->workArrived;
        state_->wakeUp.wakeIfSleeping();
    }
    if (announce) (*announce)();
    return id;
}

void RunLoop::cancel(std::uint64_t timerId) {
    Task dropped;  // destroyed outside the lock: it may own objects whose destructors post
    {
        std::lock_guard lock(state_->mutex);
        auto found = state_->timerIndex.find(timerId);
        if (found == state_->timerIndex.end()) return;
        dropped = std::move(found->second->second.task);
        state_->timers.erase(found->second);
        state_->timerIndex.erase(found);
    }
}

void RunLoop::runOnce() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->takeRunnable(task)) return;
        }
        task();
    }
}

RunLoop::FrameWork RunLoop::runDue(Duration budget) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget;
    FrameWork work;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(state_->mutex);
            const bool ready =
                !state_->ready.empty() ||
                (!state_->timers.empty() && state_->timers.begin()->first <= state_->nowLocked());
            if (ready && work.tasksRun > 0 && Clock::now() >= deadline) {
                work.workRemains = true;
                work.nextDueIn = Duration::zero();
                return work;
            }
            if (!state_->takeRunnable(task)) {
                if (!state_->timers.empty())
                    work.nextDueIn = state_->timers.begin()->first - state_->nowLocked();
                return work;
            }
        }
        task();
        task = nullptr;  // what the task owned goes before the next one runs, as on a device's loop
        ++work.tasksRun;
    }
}

void RunLoop::setWorkArrivedHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->workArrived =
        handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration limit) {
    TimePoint deadline = now() + limit;
    for (;;) {
        if (done()) return true;
        Task task;
        {
            std::unique_lock lock(state_->mutex);
            if (state_->stopRequested) {
                state_->stopRequested = false;
                return done();
            }
            if (!state_->takeRunnable(task)) {
                TimePoint current = state_->nowLocked();
                if (current >= deadline) return false;
                bool hasTimer = !state_->timers.empty();
                TimePoint nextTimer = hasTimer ? state_->timers.begin()->first : deadline;
                TimePoint wakeAt = std::min(nextTimer, deadline);
                if (state_->virtualTime && state_->outsideWork == 0) {
                    // Nothing can happen before the next timer: jump to it.
                    state_->virtualNow = wakeAt;
                    continue;
                }
                if (state_->virtualTime) {
                    // Outside work is pending: wait for it for real (its end or its post wakes the loop);
                    // virtual time stands still meanwhile.
                    state_->wakeUp.sleep(lock, nullptr);
                } else {
                    state_->wakeUp.sleep(lock, &wakeAt);
                }
                continue;
            }
        }
        task();
    }
}

void RunLoop::run() {
    runUntil([] { return false; }, std::chrono::hours(24 * 365 * 100));
}

void RunLoop::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
    state_->wakeUp.wakeIfSleeping();
}

void RunLoop::runFor(Duration span) {
    runUntil([] { return false; }, span);
    // Whatever became due exactly at the end of the span runs too.
    runOnce();
}

void RunLoop::useVirtualTime(bool on) {
    std::lock_guard lock(state_->mutex);
    if (on == state_->virtualTime) return;
    TimePoint real(std::chrono::steady_clock::now().time_since_epoch());
    if (on) {
        state_->virtualNow = real;
    } else {
        // Keep the timers' relative order and distance when switching back to real time.
        std::multimap<TimePoint, TimerEntry> moved;
        state_->timerIndex.clear();
        for (auto& [when, entry] : state_->timers) {
            auto it = moved.emplace(real + (when - state_->virtualNow), std::move(entry));
            state_->timerIndex[it->second.id] = it;
        }
        state_->timers.swap(moved);
    }
    state_->virtualTime = on;
}

TimePoint RunLoop::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->nowLocked();
}

void RunLoop::beginOutsideWork() {
    std::lock_guard lock(state_->mutex);
    ++state_->outsideWork;
}

void RunLoop::endOutsideWork() {
    std::lock_guard lock(state_->mutex);
    --state_->outsideWork;
    state_->wakeUp.wakeIfSleeping();
}

void RunLoop::setAppSuspended(bool suspended) {
    state_->appSuspended = suspended;
}
bool RunLoop::isAppSuspended() const {
    return state_->appSuspended;
}

// ---- queues ----

namespace {

// The shared pool of worker threads behind the global and named queues. Never destroyed, threads detached:
// work may still be queued while the process exits.
class WorkerPool {
  public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool(4);
        return *pool;
    }

    void submit(Task task) {
        RunLoop::main().beginOutsideWork();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        available_.notify_one();
    }

  private:
    explicit WorkerPool(int threads) {
        for (int i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
    }

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                available_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            task = nullptr;
            RunLoop::main().endOutsideWork();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> tasks_;
};

class MainQueue : public Queue {
  public:
    MainQueue() : Queue("com.apple.main-thread") {}
    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    void sync(Task task) override { dispatchSyncMain(std::move(task)); }
};

class ConcurrentQueue : public Queue {
  public:
    explicit ConcurrentQueue(std::string label) : Queue(std::move(label)) {}
    void async(Task task) override { WorkerPool::shared().submit(std::move(task)); }
    void sync(Task task) override { task(); }
};

// Runs its tasks one at a time, in order, on the shared pool.
class SerialQueue : public Queue {
  public:
    explicit SerialQueue(std::string label) : Queue(std::move(label)), state_(std::make_shared<State>()) {}

    void async(Task task) override {
        bool startDrain;
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
            startDrain = !state_->draining;
            state_->draining = true;
        }
        if (startDrain) WorkerPool::shared().submit([state = state_] { drain(state); });
    }

    void sync(Task task) override {
        Semaphore done;
        async([&] {
            task();
            done.signal();
        });
        done.wait();
    }

  private:
    struct State {
        std::mutex mutex;
        std::deque<Task> tasks;
        bool draining = false;
    };

    static void drain(const std::shared_ptr<State>& state) {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(state->mutex);
                if (state->tasks.empty()) {
                    state->draining = false;
                    return;
                }
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace

std::shared_ptr<Queue> Queue::mainQueue() {
    static std::shared_ptr<Queue> queue = std::make_shared<MainQueue>();
    return queue;
}

std::shared_ptr<Queue> Queue::global() {
    static std::shared_ptr<Queue> queue = std::make_shared<ConcurrentQueue>("com.apple.root.default-qos");
    return queue;
}

std::shared_ptr<Queue> Queue::create(std::string label, bool concurrent) {
    if (concurrent) return std::make_shared<ConcurrentQueue>(std::move(label));
    return std::make_shared<SerialQueue>(std::move(label));
}

void dispatchAsyncMain(Task task) {
    RunLoop::main().post(std::move(task));
}

void dispatchSyncMain(Task task) {
    if (RunLoop::isMainThread()) {
        task();
        return;
    }
    Semaphore done;
    RunLoop::main().post([&] {
        task();
        done.signal();
    });
    done.wait();
}

void dispatchAfter(Duration delay, const std::shared_ptr<Queue>& queue, Task task) {
    if (!queue || queue == Queue::mainQueue()) {
        RunLoop::main().postAfter(delay, std::move(task));
        return;
    }
    RunLoop::main().postAfter(delay,
                              [queue, task = std::move(task)]() mutable { queue->async(std::move(task)); });
}

// ---- timer ----

Timer::Timer(Duration interval, bool repeats, std::function<void(Timer&)> block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, std::function<void(Timer&)> block) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    timer->arm();
    return timer;
}

void Timer::arm() {
    // The pending task keeps the timer alive, as the run loop retains a scheduled timer.
    timerId_ = RunLoop::main().postAfter(interval_, [self = shared_from_this()] {
        if (!self->valid_) return;
        if (self->pausesWhileSuspended_ && RunLoop::main().isAppSuspended()) {
            self->arm();
            return;
        }
        if (!self->repeats_) self->valid_ = false;
        self->block_(*self);
        if (self->valid_ && self->repeats_) {
            self->arm();
        } else {
            self->block_ = nullptr;
        }
    });
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    RunLoop::main().cancel(timerId_);
}

// ---- semaphore ----

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable changed;
    long value;
};

Semaphore::Semaphore(long value) : state_(std::make_unique<State>()) {
    state_->value = value;
}
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
    // Notify under the lock: a waiter that returns may destroy the semaphore right after.
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    state_->changed.notify_one();
}

bool Semaphore::wait(Duration timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [this] { return state_->value > 0; })) return false;
    --state_->value;
    return true;
}

void Semaphore::wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->value > 0; });
    --state_->value;
}

}  // namespace platform
