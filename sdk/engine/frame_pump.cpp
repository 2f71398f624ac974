#include "Corvane/FramePump.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "sdk/engine/main_thread_rule.h"

#include <utility>

namespace corvane {
namespace {

// Set while runFrame runs tasks: a callback that pumps again would run tasks inside a task, out of order.
bool pumping = false;

}  // namespace

FrameReport FramePump::runFrame(std::chrono::microseconds budget) {
    FrameReport report;
    report.nextDueIn = FrameReport::kNothingScheduled;
    if (!engine::onMainThreadOrLog("FramePump::runFrame")) return report;
    if (pumping) {
        platform::systemLog("Corvane: FramePump::runFrame called from inside an SDK callback; ignored");
        return report;
    }
    pumping = true;
    const auto work = platform::RunLoop::main().runDue(budget);
    pumping = false;
    report.tasksRun = work.tasksRun;
    report.workRemains = work.workRemains;
    if (work.nextDueIn) report.nextDueIn = std::max(std::chrono::nanoseconds::zero(), *work.nextDueIn);
    return report;
}

void FramePump::setWorkArrivedHandler(std::function<void()> handler) {
    platform::RunLoop::main().setWorkArrivedHandler(std::move(handler));
}

}  // namespace corvane
