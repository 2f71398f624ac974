// An engine that owns its loop, with the SDK inside it: the run loop on real time (as in a game), the sandbox
// server in-process, a game delegate that records what it hears, and a frame loop that does what an engine
// does each frame — pump the SDK, update the overlay and copy its changed region into a "texture" — and
// sleeps between frames until the SDK's next timer or the work-arrived handler wakes it.
#pragma once

#include "Corvane/Corvane.h"
#include "sandbox/server.h"
#include "support/app_test.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

// What the game heard, by delegate call.
class EngineGame : public PlatformDelegate {
  public:
    std::vector<std::string> calls;
    std::string uid;
    void loginFinished(const Dictionary& user, bool) override {
        calls.push_back("loginFinished");
        uid = user.value("uid", std::string());
    }
    void logoutFinished() override { calls.push_back("logoutFinished"); }
    int count(const std::string& name) const;
};

// The engine's copy of the overlay, kept only through dirty regions, as a texture would be.
struct OverlayTexture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    // Copies the frame's dirty region; a frame of another size must come whole.
    void upload(const OverlayFrame& frame);
    // The RGBA of a pixel, as 0xRRGGBBAA.
    std::uint32_t at(int x, int y) const;
};

class EngineTest : public AppTest {
  public:
    static constexpr double kScale = 2;

  protected:
    void SetUp() override;
    void TearDown() override;

    // One engine frame: the pump, then the overlay. Returns what the pump said.
    FrameReport frame();
    // Frames until `done` holds, sleeping between them as an engine would; false after `patience` (a bound
    // for a loaded machine, not a pause).
    bool playUntil(const std::function<bool()>& done,
                   std::chrono::seconds patience = std::chrono::seconds(90));
    // Frames until the screen stands still (no redraw needed, no SDK work ready).
    void settle();

    void initialise();
    // Shows the first-login panel and waits until its guest entry takes taps.
    void openFirstLoginPanel();

    static const ScreenElement* element(const std::vector<ScreenElement>& elements, const std::string& id);

    std::shared_ptr<EngineGame> game = std::make_shared<EngineGame>();
    std::unique_ptr<sandbox::Server> server;
    OverlayTexture texture;
    OverlayFrame lastFrame;
    int wakeUps = 0;  // guarded by wakeMutex

    std::mutex wakeMutex;
    std::condition_variable woken;
    bool workArrived = false;
};

}  // namespace corvane::testing
