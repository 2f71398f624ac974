// The notification center: observers by name, synchronous posting. The purchase paths announce their outcomes
// here; the UIKit stand-in posts the application's background/foreground notifications.
#pragma once

#include "platform/foundation/values.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    Value userInfo;  // a dictionary, possibly empty
};

class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Returns a token for removeObserver().
    std::uint64_t addObserver(const std::string& name, Observer observer);
    void removeObserver(std::uint64_t token);

    // Calls every observer of the name on the calling thread, in the order they were added. Observers added
    // or removed by an observer take effect from the next post.
    void post(const std::string& name, const Value& userInfo = Value::object());

  private:
    NotificationCenter() = default;
};

}  // namespace platform
