// The app's executable. It contains no game logic.
#include "launcher/launch.h"

#include "platform/foundation/app_sandbox.h"

#include <elf.h>

// The executable's own ELF header, placed by the linker at the start of the loaded image.
extern "C" const Elf64_Ehdr __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

int main(int argc, char** argv) {
    return launcher::launch(argc, argv, platform::Bundle::mainBundle()->bundlePath(), &__ehdr_start);
}
