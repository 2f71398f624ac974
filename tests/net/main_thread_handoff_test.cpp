// The transport never waits for the game's main thread: a slow frame on the main thread delays the
// completions that are due to run there, never another request's transfer, and a toast asked for off the main
// thread is handed over.
#include "net_fixture.h"
#include "platform/uikit/toast_view.h"
#include "sdk/net/api_client.h"
#include "sdk/net/http_client.h"
#include "sdk/ui/progress_toast.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::testing {
namespace {

using platform::Value;
using Answer = TestPeer::Answer;

// What happened, in order, on whichever thread it happened.
class Journal {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class MainThreadHandOffTest : public NetTest {};

TEST_F(MainThreadHandOffTest, ASlowFrameDoesNotHoldASecondRequestsTransfer) {
    // The first answer arrives while a slow frame holds the main thread, so its completion has to wait; the
    // second comes a little later and must still be read off the wire during that frame.
    peer.setHandler([](const TestPeer::Request& r) {
        if (r.path == "/orders/create")
            return Answer::code(200, "ok", Value::object()).after(std::chrono::milliseconds(300));
        return Answer::code(200, "ok", Value{{"uid", "7"}}).after(std::chrono::milliseconds(50));
    });
    struct Shared {
        Journal journal;
        platform::Semaphore secondTransferred;
        std::atomic<int> firstCalls{0};
        std::atomic<int> secondCalls{0};
    };
    auto shared = std::make_shared<Shared>();

    // Queued first, so it runs before either answer can reach the main thread.
    platform::dispatchAsyncMain([shared] {
        shared->journal.add("frame starts");
        // A frame that lasts until the second transfer is done (bounded, so a transport that waits for the
        // main thread fails the test instead of hanging it).
        const bool overlapped = shared->secondTransferred.wait(platform::seconds(15));
        shared->journal.add(overlapped ? "frame ends" : "frame ends without the second transfer");
    });

    APIClient::sendRequest(RequestMethod::POST, peer.baseUrl() + "/users/login", {{"type", "login"}},
                           [shared](bool success, const Value&, int, const std::string&) {
                               EXPECT_TRUE(platform::RunLoop::isMainThread());
                               EXPECT_TRUE(success);
                               ++shared->firstCalls;
                               shared->journal.add("first completion");
                           });
    platform::net::URLRequest second;
    second.url = peer.baseUrl() + "/orders/create";
    second.httpMethod = "POST";
    platform::net::URLSession::shared().dataTask(second, [shared](const platform::net::URLResult& result) {
        EXPECT_EQ(result.errorCode, 0);
        ++shared->secondCalls;
        shared->journal.add("second transferred");
        shared->secondTransferred.signal();
    });
    ASSERT_TRUE(runUntil([shared] { return shared->firstCalls == 1 && shared->secondCalls == 1; }));
    settle();
    EXPECT_EQ(shared->journal.events(), (std::vector<std::string>{"frame starts", "second transferred",
                                                                  "frame ends", "first completion"}));
    EXPECT_EQ(shared->firstCalls, 1);
}

TEST_F(MainThreadHandOffTest, BothCoresCompleteOnceOnTheMainThreadWhateverTheOutcome) {
    const struct {
        const char* name;
        Answer answer;
        bool arrived;
    } cases[] = {
        {"answer", Answer::code(200), true},
        {"garbage", Answer::garbage(), true},
        {"closed connection", Answer::closedConnection(), false},
        {"HTTP 500 without a body", Answer::httpStatus(500), false},
    };
    for (const auto& c : cases) {
        peer.setHandler([&](const TestPeer::Request&) { return c.answer; });
        auto calls = std::make_shared<std::vector<std::string>>();
        APIClient::sendRequest(RequestMethod::POST, peer.baseUrl() + "/users/login", {},
                               [calls](bool, const Value&, int code, const std::string&) {
                                   EXPECT_TRUE(platform::RunLoop::isMainThread());
                                   calls->push_back("api " + std::to_string(code));
                               });
        HTTPClient::postEncrypted(
            peer.baseUrl() + "/orders/create", {},
            [calls](const Value&) {
                EXPECT_TRUE(platform::RunLoop::isMainThread());
                calls->push_back("http success");
            },
            [calls](const std::string&) {
                EXPECT_TRUE(platform::RunLoop::isMainThread());
                calls->push_back("http failure");
            });
        settle();
        ASSERT_EQ(calls->size(), 2u) << c.name;
        EXPECT_EQ(std::count(calls->begin(), calls->end(), c.arrived ? "http success" : "http failure"), 1)
            << c.name;
    }
}

TEST_F(MainThreadHandOffTest, ToastFromAnotherThreadIsHandedOverWithoutWaiting) {
    const std::size_t toastsBefore = uikit::ToastView::shownToasts().size();
    auto returned = std::make_shared<platform::Semaphore>();
    std::thread worker([returned] {
        ProgressToast::showMessage("saved", 1);
        returned->signal();
    });
    // The main thread is not running its loop here: a caller that waited for it would not return.
    const bool returnedWhileMainWasBusy = returned->wait(platform::seconds(15));
    ASSERT_TRUE(runUntil([&] { return uikit::ToastView::shownToasts().size() > toastsBefore; }));
    worker.join();
    EXPECT_TRUE(returnedWhileMainWasBusy);
    ASSERT_EQ(uikit::ToastView::shownToasts().size(), toastsBefore + 1);
    EXPECT_EQ(uikit::ToastView::shownToasts().back().message, "saved");
    EXPECT_EQ(uikit::ToastView::shownToasts().back().style, uikit::ToastStyle::Success);
}

}  // namespace
}  // namespace corvane::testing
