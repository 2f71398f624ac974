// The keyboard-avoidance manager: moves text fields clear of the keyboard. The SDK only switches it on at
// launch, so the stand-in keeps the switch and nothing more.
#pragma once

#include <atomic>

namespace platform {

class KeyboardManager {
  public:
    static KeyboardManager& shared();

    void setEnable(bool on) { enable_ = on; }
    bool enable() const { return enable_; }

  private:
    KeyboardManager() = default;
    std::atomic<bool> enable_{false};
};

}  // namespace platform
