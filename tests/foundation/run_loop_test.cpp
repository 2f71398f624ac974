/*
 * Exercises the main run loop on virtual time, where delays, repeating timers and posted work run
 * in due order without real sleeping. The tests also cover a cancelled delay, a synchronous hop
 * from a background queue to the main thread and back, virtual time holding while background work
 * is still running, and a serial queue that keeps submission order beside a semaphore wait that
 * times out.
 */
#include "platform/foundation/run_loop.h"
#include "support/app_test.h"

#include <thread>

using namespace platform;

class RunLoopTest : public corvane::testing::AppTest {};

TEST_F(RunLoopTest, DelaysAndTimersRunOnVirtualTimeInOrder) {
    auto start = RunLoop::main().now();
    std::vector<std::string> order;
    dispatchAfter(seconds(120), Queue::mainQueue(), [&] { order.push_back("after-120s"); });
    dispatchAfter(seconds(0.05), Queue::mainQueue(), [&] { order.push_back("after-50ms"); });
    int ticks = 0;
    // Repeats every second and invalidates itself on the third tick at three seconds, long before
    // the 120-second delay that ends the run.
    auto timer = Timer::scheduled(seconds(1), true, [&](Timer& t) {
        if (++ticks == 3) t.invalidate();
    });
    dispatchAsyncMain([&] { order.push_back("posted"); });

    // The condition counts only entries in order; the timer adds none and is checked through ticks
    // and isValid afterwards.
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }, seconds(300)));
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "after-50ms", "after-120s"}));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
    // Virtual time moved exactly to the last event, without sleeping.
    EXPECT_EQ(RunLoop::main().now() - start, seconds(120));
}

TEST_F(RunLoopTest, CancelledDelayNeverRuns) {
    bool ran = false;
    auto id = RunLoop::main().postAfter(seconds(5), [&] { ran = true; });
    RunLoop::main().cancel(id);
    runFor(seconds(10));
    EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, SyncDispatchFromBackgroundRunsOnMainThreadAndWaits) {
    bool ranOnMain = false;
    bool backgroundResumedAfter = false;
    bool finished = false;
    Queue::global()->async([&] {
        bool value = false;
        dispatchSyncMain([&] {
            ranOnMain = RunLoop::isMainThread();
            value = true;
        });
        backgroundResumedAfter = value;
        dispatchAsyncMain([&] { finished = true; });
    });
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(backgroundResumedAfter);
}

// Without that hold, virtual time could jump to the one-second timer while the background thread
// spends 20 real milliseconds, and "timer" would come first.
TEST_F(RunLoopTest, BackgroundWorkHoldsVirtualTimeUntilItPostsBack) {
    // A timer due later must not overtake a result that background work is about to post.
    std::vector<std::string> order;
    dispatchAfter(seconds(1), Queue::mainQueue(), [&] { order.push_back("timer"); });
    Queue::global()->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real work taking real time
        dispatchAsyncMain([&] { order.push_back("result"); });
    });
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"result", "timer"}));
}

TEST_F(RunLoopTest, SerialQueueKeepsOrderAndSemaphoreTimesOut) {
    auto queue = Queue::create("com.corvane.serial", false);
    std::vector<int> seen;
    Semaphore done;
    for (int i = 0; i < 50; ++i) queue->async([&, i] { seen.push_back(i); });
    queue->async([&] { done.signal(); });
    ASSERT_TRUE(done.wait(seconds(10)));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);

    // Nothing signals this semaphore, so the wait must run out and return false.
    Semaphore never;
    EXPECT_FALSE(never.wait(std::chrono::milliseconds(10)));
}
