// The launcher's one job: open the game engine framework inside the app bundle, hand it the executable's
// header and let it run the application's main loop. It knows the framework only through four messages of the
// framework's principal class, sent through the runtime; a framework that cannot be opened or loaded answers
// nothing, and every later message falls through.
#pragma once

#include "platform/foundation/runtime.h"

#include <string>

namespace launcher {

// Opens <bundlePath>/Frameworks/UnityFramework.framework, loads it if needed and returns its singleton,
// having passed `header` with setExecuteHeader: when the instance has no application controller yet.
platform::runtime::Id loadFramework(const std::string& appBundlePath, const void* header);

// main(): loads the framework and runs the application with the arguments unchanged. Returns 0.
int launch(int argc, char** argv, const std::string& appBundlePath, const void* header);

}  // namespace launcher
