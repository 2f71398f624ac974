/*
 * Thin wrappers that drive the platform's main run loop from tests: running until a condition
 * holds or for a span, making one ready pass, reading its clock, and switching virtual time on or
 * off.
 */
#include "Corvane/Testing/MainLoop.h"

#include "platform/foundation/run_loop.h"

namespace corvane::testing {

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
    return platform::RunLoop::main().runUntil(done, limit);
}

void MainLoop::runFor(std::chrono::nanoseconds span) {
    platform::RunLoop::main().runFor(span);
}

void MainLoop::runReady() {
    platform::RunLoop::main().runOnce();
}

std::chrono::nanoseconds MainLoop::now() {
    return platform::RunLoop::main().now().time_since_epoch();
}

void MainLoop::useVirtualTime(bool on) {
    platform::RunLoop::main().useVirtualTime(on);
}

}  // namespace corvane::testing
