// The installed launcher: an app bundle's executable (Game.app/Game), copied there by corvane_add_app. It
// contains no game logic and reaches everything through the SDK's public entry.
#include <Corvane/GameFramework.h>

#include <elf.h>

// The executable's own ELF header, placed by the linker at the start of the loaded image.
extern "C" const Elf64_Ehdr __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

int main(int argc, char** argv) {
    return corvane::launchApp(argc, argv, &__ehdr_start);
}
