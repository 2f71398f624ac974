#include "sdk/engine/main_thread_rule.h"

#include "sdk/api/call_rules.h"

#include <string>

namespace corvane::engine {

// The game-facing calls' rule: a refusal logged at level Error ("<call> refused: WrongThread (101): ...").
bool onMainThreadOrLog(std::string_view call) {
    auto error = api::threadProblem();
    if (!error) return true;
    api::refuse(std::string(call).c_str(), *error);
    return false;
}

}  // namespace corvane::engine
