// The frame pump as an engine uses it: what one frame runs and what it leaves for later, the budget that
// keeps a flood of SDK work from eating the game's frame, the handler that wakes a sleeping engine, and the
// misuse that runs nothing.
#include "engine/engine_fixture.h"

#include "platform/foundation/run_loop.h"

#include <thread>

namespace corvane::testing {
namespace {

using platform::RunLoop;
using namespace std::chrono_literals;

using PumpTest = EngineTest;

TEST_F(PumpTest, AFrameRunsWhatIsDueAndSaysWhenTheNextTimerIs) {
    FramePump::runFrame(10s);  // whatever the set-up left
    std::vector<std::string> ran;
    RunLoop::main().post([&] { ran.push_back("posted"); });
    RunLoop::main().postAfter(0ns, [&] { ran.push_back("due timer"); });
    RunLoop::main().postAfter(3600s, [&] { ran.push_back("later timer"); });

    const FrameReport report = FramePump::runFrame(10s);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "due timer"}));
    EXPECT_EQ(report.tasksRun, 2);
    EXPECT_FALSE(report.workRemains);
    EXPECT_GT(report.nextDueIn, 3500s);
    EXPECT_LE(report.nextDueIn, 3600s);

    const FrameReport idle = FramePump::runFrame();
    EXPECT_EQ(idle.tasksRun, 0);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(PumpTest, WithNothingScheduledTheFrameSaysSo) {
    // The server's own timers are not the SDK's: an SDK with nothing to do reports nothing scheduled.
    FramePump::runFrame(10s);
    const FrameReport report = FramePump::runFrame();
    EXPECT_EQ(report.tasksRun, 0);
    EXPECT_FALSE(report.workRemains);
    EXPECT_EQ(report.nextDueIn, FrameReport::kNothingScheduled);
}

TEST_F(PumpTest, TheBudgetLeavesTheRestOfAFloodForLaterFrames) {
    FramePump::runFrame(10s);
    int ran = 0;
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
        RunLoop::main().post([&] {
            std::this_thread::sleep_for(2ms);  // each task alone outlasts the budget
            ++ran;
        });
    }
    const FrameReport first = FramePump::runFrame(1ms);
    EXPECT_EQ(first.tasksRun, 1) << "one task still runs, so a small budget makes progress";
    EXPECT_TRUE(first.workRemains);
    EXPECT_EQ(first.nextDueIn, 0ns);
    int frames = 1;
    while (FramePump::runFrame(1ms).workRemains) ++frames;
    EXPECT_EQ(ran, kTasks);
    EXPECT_GE(frames, kTasks - 1);
}

TEST_F(PumpTest, ATaskThatPostsItselfAgainDoesNotHoldTheFrame) {
    FramePump::runFrame(10s);
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        RunLoop::main().post(again);
    };
    RunLoop::main().post(again);
    const FrameReport report = FramePump::runFrame(1ms);
    EXPECT_TRUE(report.workRemains);
    EXPECT_GT(runs, 0);
    again = [&] { ++runs; };  // ends the chain
    FramePump::runFrame(10s);
}

TEST_F(PumpTest, WorkArrivingFromAnotherThreadWakesTheEngineOncePerBurst) {
    FramePump::runFrame(10s);
    {
        std::lock_guard lock(wakeMutex);
        wakeUps = 0;
    }
    std::thread sdkThread([] {
        for (int i = 0; i < 5; ++i) RunLoop::main().post([] {});
    });
    sdkThread.join();
    {
        std::unique_lock lock(wakeMutex);
        EXPECT_TRUE(woken.wait_for(lock, 30s, [&] { return wakeUps > 0; }));
        EXPECT_EQ(wakeUps, 1) << "the queue was empty only before the first post";
    }
    EXPECT_EQ(FramePump::runFrame(10s).tasksRun, 5);

    // A timer that comes before the others changes when the engine must next wake.
    RunLoop::main().postAfter(3600s, [] {});
    RunLoop::main().postAfter(1800s, [] {});
    RunLoop::main().postAfter(2400s, [] {});
    std::lock_guard lock(wakeMutex);
    EXPECT_EQ(wakeUps, 3);
}

TEST_F(PumpTest, MisuseRunsNothingAndSaysSo) {
    FramePump::runFrame(10s);
    int ran = 0;
    RunLoop::main().post([&] { ++ran; });
    FrameReport fromThread;
    std::thread([&] { fromThread = FramePump::runFrame(); }).join();
    EXPECT_EQ(fromThread.tasksRun, 0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(log().contains("FramePump::runFrame refused: WrongThread (101)"));

    FrameReport nested;
    RunLoop::main().post([&] { nested = FramePump::runFrame(); });
    RunLoop::main().post([&] { ++ran; });
    const FrameReport outer = FramePump::runFrame(10s);
    EXPECT_EQ(nested.tasksRun, 0);
    EXPECT_EQ(outer.tasksRun, 3);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(log().contains("FramePump::runFrame called from inside an SDK callback; ignored"));
}

}  // namespace
}  // namespace corvane::testing
