#include "sdk/engine/main_thread_rule.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"

#include <string>

namespace corvane::engine {

bool onMainThreadOrLog(std::string_view call) {
    if (platform::RunLoop::isMainThread()) return true;
    platform::systemLog("Corvane: " + std::string(call) + " must be called on the main thread; ignored");
    return false;
}

}  // namespace corvane::engine
