/*
 * Checks that posting a name calls only the observers added under that name, synchronously and in
 * the order they were added, and that a removal takes effect from the next post.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

using platform::NotificationCenter;
using platform::Value;

TEST(NotificationCenter, PostsSynchronouslyToObserversOfTheNameInOrder) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<std::string> seen;
    auto first = center.addObserver("IAPResult", [&](const platform::Notification& n) {
        seen.push_back("first:" + n.userInfo.value("state", std::string()));
    });
    std::uint64_t second = 0;
    second = center.addObserver("IAPResult", [&](const platform::Notification&) {
        seen.push_back("second");
        center.removeObserver(second);  // an observer may remove itself while being called
    });
    center.addObserver("Other", [&](const platform::Notification&) { seen.push_back("other"); });

    center.post("IAPResult", Value{{"state", "1"}});
    center.post("IAPResult", Value{{"state", "2"}});
    center.removeObserver(first);
    center.post("IAPResult");

    // Trace: the first post reaches first and then second, which removes itself; the second post
    // reaches first only; after first is removed the last post reaches nobody, and the observer of
    // "Other" never runs.
    EXPECT_EQ(seen, (std::vector<std::string>{"first:1", "second", "first:2"}));
}
