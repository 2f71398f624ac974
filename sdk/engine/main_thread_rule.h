// The one rule for the engine-facing calls: they run on the main thread, and a call from elsewhere does
// nothing but say so in the log, because the view tree and the run loop's tasks belong to the main thread. It
// is the game-facing calls' rule (sdk/api/call_rules.h), so every refusal reads the same.
#pragma once

#include <string_view>

namespace corvane::engine {

// True on the main thread; otherwise logs "<call> refused: WrongThread (101): ..." at level Error and answers
// false.
bool onMainThreadOrLog(std::string_view call);

}  // namespace corvane::engine
