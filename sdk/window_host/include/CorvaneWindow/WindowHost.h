// The SDL window host: a desktop window for a game that runs on Corvane, built on Corvane's public engine API
// alone (FramePump, Overlay, Input, ScreenAutomation). Each frame it hands the window's events to the SDK
// first and what the SDK did not take to the game, runs the SDK's main-thread work, lets the game draw its
// frame with SDL, draws the SDK's overlay over it and presents, paced by the display's refresh rate.
//
//   std::string error;
//   auto host = corvane::window::WindowHost::open({"My Game"}, error);   // null without a display
//   host->run({.draw = [](SDL_Renderer* r, int w, int h) { ... }, .tap = [](double x, double y) { ... }});
//
// Link Corvane::WindowHost (a static library; it brings SDL2 and Cairo); call everything on the main thread.
// The window is the screen the SDK lays its panels out on: call open before SDKEntry::initSDK.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct SDL_Renderer;
union SDL_Event;

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_WINDOW_API __attribute__((visibility("default")))
#else
#define CORVANE_WINDOW_API
#endif

namespace corvane::window {

struct WindowOptions {
    std::string title = "Corvane";
    // The game's screen in points, as on a phone; the window shows it at the largest scale up to `maxScale`
    // pixels per point that fits the display.
    double widthPoints = 414;
    double heightPoints = 896;
    double maxScale = 2;
};

// What the game does in the window; every member may be left empty.
struct GameCallbacks {
    // Once per frame, after the events and the SDK's work: advance the game.
    std::function<void()> frame;
    // Draws the game's frame (the SDK's overlay goes over it), `width` x `height` pixels.
    std::function<void(SDL_Renderer* renderer, int width, int height)> draw;
    // A click or tap the SDK did not take, in points.
    std::function<void(double x, double y)> tap;
    // Typed text the SDK did not take.
    std::function<void(const std::string& text)> text;
    // Any other event of the window that the SDK did not take (keys, further fingers, the wheel), as SDL gave
    // it.
    std::function<void(const SDL_Event& event)> event;
};

class CORVANE_WINDOW_API WindowHost {
  public:
    // Opens the window and sets the SDK's overlay to its size and scale; null with the reason in `error` when
    // there is no display to open a window on.
    static std::unique_ptr<WindowHost> open(const WindowOptions& options, std::string& error);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Runs frames until the window is closed or stop() is called.
    void run(const GameCallbacks& game);
    void stop();

    // Pixels per point, and the display's refresh rate in frames per second.
    double scale() const;
    int refreshRate() const;

    // Input as the desktop sends it, through the window's own event queue (for a scripted player), in points.
    void postClick(double x, double y);
    void postText(const std::string& text);
    // Saves the next presented frame (game and overlay) as a PNG file; `saved` runs with the outcome.
    void saveScreenshot(const std::string& path, std::function<void(bool saved)> saved = {});

  private:
    struct Impl;
    explicit WindowHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::window
