/*
 * Returns one process-wide manager, allocated once and never destroyed.
 */
#include "platform/services/keyboard_manager.h"

namespace platform {

KeyboardManager& KeyboardManager::shared() {
    static KeyboardManager* manager = new KeyboardManager();
    return *manager;
}

}  // namespace platform
