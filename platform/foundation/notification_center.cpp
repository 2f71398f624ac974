/*
 * Keeps one process-wide list of registrations behind one mutex: addObserver appends with a fresh
 * token, removeObserver erases by token, and post copies the matching observers under the lock,
 * then calls them after releasing it.
 */
#include "platform/foundation/notification_center.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

// Names may repeat, so several observers of one name each get a post.
struct Registration {
    std::uint64_t token;
    std::string name;
    NotificationCenter::Observer observer;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Registration>& registry() {
    static std::vector<Registration> observers;
    return observers;
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

std::uint64_t NotificationCenter::addObserver(const std::string& name, Observer observer) {
    // Incremented only under the lock; tokens start at 1, so 0 is never handed out.
    static std::uint64_t nextToken = 1;
    std::lock_guard lock(registryMutex());
    std::uint64_t token = nextToken++;
    registry().push_back({token, name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(std::uint64_t token) {
    std::lock_guard lock(registryMutex());
    // An unknown or already removed token erases nothing.
    std::erase_if(registry(), [token](const Registration& r) { return r.token == token; });
}

void NotificationCenter::post(const std::string& name, const Value& userInfo) {
    // Observers run without the lock held, on a snapshot, so they may add or remove observers themselves.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(registryMutex());
        for (const auto& registration : registry()) {
            if (registration.name == name) matching.push_back(registration.observer);
        }
    }
    // A userInfo that is not a dictionary, such as null or an array, arrives as an empty
    // dictionary.
    Notification notification{name, userInfo.is_object() ? userInfo : Value::object()};
    for (const auto& observer : matching) observer(notification);
}

}  // namespace platform
