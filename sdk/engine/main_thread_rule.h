// The one rule for the engine-facing calls: they run on the main thread, and a call from elsewhere does
// nothing but say so in the log, because the view tree and the run loop's tasks belong to the main thread.
#pragma once

#include <string_view>

namespace corvane::engine {

// True on the main thread; otherwise logs "<call> must be called on the main thread; ignored" and answers
// false.
bool onMainThreadOrLog(std::string_view call);

}  // namespace corvane::engine
