// The public entry of the installed launcher program: the launcher's main() behind the SDK's API, so the
// launcher reaches the run loop and class registry the SDK library holds.
#include <Corvane/GameFramework.h>

#include "launcher/launch.h"
#include "platform/foundation/app_sandbox.h"

namespace corvane {

int launchApp(int argc, char** argv, const void* executableHeader) {
    return launcher::launch(argc, argv, platform::Bundle::mainBundle()->bundlePath(), executableHeader);
}

}  // namespace corvane
