/*
 * Runs an engine-style fixture around the SDK. SetUp switches the main run loop to real time,
 * starts an in-process sandbox server, installs the recording game delegate and a work-arrived
 * handler, and sizes the overlay. frame() pumps the SDK once, takes the overlay's update and
 * copies its dirty region into the texture. playUntil repeats frames until a predicate holds,
 * sleeping on the condition variable between idle frames; settle, initialise and
 * openFirstLoginPanel are all built on it. TearDown clears the handler before dropping the server.
 */
#include "engine/engine_fixture.h"

#include <algorithm>
#include <cstring>

namespace corvane::testing {

int EngineGame::count(const std::string& name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

void OverlayTexture::upload(const OverlayFrame& frame) {
    if (frame.width != width || frame.height != height) {
        // A failed ASSERT returns from upload at once, so a partial frame of a new size never
        // resizes the buffer.
        ASSERT_EQ(frame.dirty.width, frame.width) << "a new size comes whole";
        ASSERT_EQ(frame.dirty.height, frame.height) << "a new size comes whole";
        width = frame.width;
        height = frame.height;
        // Four bytes per pixel, all zero, so a resized texture starts fully transparent until its
        // rows are copied in.
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    }
    for (int y = frame.dirty.y; y < frame.dirty.y + frame.dirty.height; ++y) {
        // The source row starts at y * stride and the destination row at y * width * 4, because
        // the frame may pad its rows. Example: dirty x = 10 and y = 2 at width 828 write at byte
        // (2 * 828 + 10) * 4 = 6664.
        std::memcpy(pixels.data() + (static_cast<std::size_t>(y) * width + frame.dirty.x) * 4,
                    frame.pixels + static_cast<std::size_t>(y) * frame.stride + frame.dirty.x * 4,
                    static_cast<std::size_t>(frame.dirty.width) * 4);
    }
}

std::uint32_t OverlayTexture::at(int x, int y) const {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    // Bytes are read in memory order R, G, B, A, so alpha lands in the low byte, which alphaOf
    // masks out.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void EngineTest::SetUp() {
    AppTest::SetUp();
    // A game's loop runs on the wall clock; the frames below sleep for real.
    platform::RunLoop::main().useVirtualTime(false);
    setDevice({{"preferredLanguages", platform::Value::array({"en-US"})}});
    sandbox::ServerOptions options;
    options.quiet = true;
    server = std::make_unique<sandbox::Server>(options);
    ASSERT_TRUE(server->start());
    SDKManager::shared().delegate = game;
    // The handler may run off the test thread, so it sets the flag under wakeMutex. A wake-up that
    // comes before playUntil waits is then kept rather than lost.
    FramePump::setWorkArrivedHandler([this] {
        std::lock_guard lock(wakeMutex);
        workArrived = true;
        ++wakeUps;
        woken.notify_one();
    });
    // 414 x 896 points at kScale 2 gives an 828 x 1792 pixel overlay, the size the overlay tests
    // expect.
    ASSERT_TRUE(Overlay::setSize(414, 896, kScale));
}

void EngineTest::TearDown() {
    // The handler captures this, so it is cleared before the server and the fixture go away.
    FramePump::setWorkArrivedHandler({});
    server.reset();
    AppTest::TearDown();
}

FrameReport EngineTest::frame() {
    const FrameReport report = FramePump::runFrame();
    // The overlay is updated only after the pump, so the frame shows whatever the pump's work
    // changed.
    lastFrame = Overlay::update();
    texture.upload(lastFrame);
    return report;
}

bool EngineTest::playUntil(const std::function<bool()>& done, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const FrameReport report = frame();
        if (done()) return true;
        // With SDK work still ready, the next frame runs at once, without sleeping.
        if (report.workRemains) continue;
        // Sleep one 60 Hz frame at most: less when a timer is due sooner, and until woken by arriving work.
        const auto frameTime = std::chrono::nanoseconds(std::chrono::milliseconds(16));
        std::unique_lock lock(wakeMutex);
        // The predicate returns at once if work arrived earlier. Otherwise the wait ends at
        // whichever comes first, the next timer or 16 ms.
        woken.wait_for(lock, std::min(report.nextDueIn, frameTime), [&] { return workArrived; });
        // The flag is cleared under the lock so the next arrival sets it afresh.
        workArrived = false;
    }
    // One last check after the deadline, so a condition met during the final sleep still counts.
    return done();
}

void EngineTest::settle() {
    int stillFrames = 0;
    playUntil([&] {
        // Any frame that needs a redraw resets the count, so three still frames must come in a
        // row.
        stillFrames = Overlay::needsRedraw() ? 0 : stillFrames + 1;
        return stillFrames >= 3;
    });
}

void EngineTest::initialise() {
    bool answered = false;
    SDKEntry::shared().initSDK("2001", "1001", server->baseUrl(), [&](const Dictionary&, bool ok) {
        EXPECT_TRUE(ok);
        answered = true;
    });
    ASSERT_TRUE(playUntil([&] { return answered; }));
}

void EngineTest::openFirstLoginPanel() {
    initialise();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(playUntil([] { return ScreenAutomation::isShown("menu.guest"); }));
    settle();
}

// The returned pointer points into elements and is valid only while that vector lives and is
// unchanged.
const ScreenElement* EngineTest::element(const std::vector<ScreenElement>& elements, const std::string& id) {
    for (const auto& e : elements) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace corvane::testing
