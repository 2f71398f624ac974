/*
 * Opens an SDL2 window sized to the device screen and drives the app from a frame loop. Each frame
 * drains SDL events into Application calls, runs the main run loop once, runs the caller's hook
 * and, unless the window is minimised, copies the rendered Cairo picture into a streaming texture
 * and presents it. The window works in pixels and the app in points, so scale_ converts between
 * them: input coordinates are divided by it and posted clicks are multiplied by it. Impl holds the
 * SDL handles, the pending press and the screenshot queue that drawFrame empties.
 */
#include "platform/uikit/display/display_host.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/render/renderer.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace uikit::display {
namespace {

constexpr double kDragThreshold = 10;  // points a press may move and still count as a tap

// A queued screenshot request: the PNG path, and the callback that is told whether the file was
// written.
struct Screenshot {
    std::string path;
    std::function<void(bool)> saved;
};

}  // namespace

// Window state kept out of the header: SDL handles, window size in pixels, minimised flag, the
// open left-button press and pending screenshots.
struct DisplayHost::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;  // pixels
    int height = 0;
    bool minimised = false;
    bool pressed = false;
    // The press position in points, kept until the button is released so that the pair can be
    // judged a tap or a swipe.
    Point pressPoint;
    std::vector<Screenshot> screenshots;

    // Releases the SDL objects in reverse order of creation, then calls SDL_Quit, so an early
    // return from open() that drops a half-built Impl still shuts SDL down.
    ~Impl() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

std::unique_ptr<DisplayHost> DisplayHost::open(const std::string& title, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    const char* driver = SDL_GetCurrentVideoDriver();
    // A dummy or offscreen driver can initialise without showing anything, so it counts as no
    // display.
    if (!driver || std::string(driver) == "dummy" || std::string(driver) == "offscreen") {
        error = "no display (video driver " + std::string(driver ? driver : "none") + ")";
        return nullptr;
    }
    // The largest scale up to 2 at which the whole screen fits on the display.
    const Rect screen = Screen::mainBounds();
    // Example: a 390 by 844 point screen on 1920 by 1080 usable pixels gives min(2, 4.68, 1.177) =
    // 1.177, so the window is 460 by 994 pixels.
    SDL_Rect usable{0, 0, 1280, 1024};
    SDL_GetDisplayUsableBounds(0, &usable);
    double scale = std::min({2.0, usable.w * 0.95 / screen.width(), usable.h * 0.92 / screen.height()});
    scale = std::max(scale, 0.5);
    impl->width = static_cast<int>(std::ceil(screen.width() * scale));
    impl->height = static_cast<int>(std::ceil(screen.height() * scale));
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    impl->width, impl->height, SDL_WINDOW_SHOWN);
    if (!impl->window) {
        error = SDL_GetError();
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    // If no vsync renderer can be made, fall back to a software one; run() then paces its frames
    // with its own sleep.
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) {
        error = SDL_GetError();
        return nullptr;
    }
    // Cairo's 32-bit ARGB rows are SDL's ARGB8888 on every host byte order.
    impl->texture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      impl->width, impl->height);
    if (!impl->texture) {
        error = SDL_GetError();
        return nullptr;
    }
    auto host = std::unique_ptr<DisplayHost>(new DisplayHost(std::move(impl)));
    host->scale_ = scale;
    SDL_DisplayMode mode;
    // Keeps the default of 60 when the mode is unknown or reports 0 Hz.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        host->refreshRate_ = mode.refresh_rate;
    // Without this call SDL sends no SDL_TEXTINPUT events, so typed text would never reach the
    // app.
    SDL_StartTextInput();
    return host;
}

DisplayHost::DisplayHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DisplayHost::~DisplayHost() = default;

void DisplayHost::run(const std::function<void()>& eachFrame) {
    running_ = true;
    // At 60 Hz the period is about 16.7 ms. nextFrame advances by a fixed step, so small delays in
    // one frame do not push every later frame back.
    const auto period = std::chrono::duration<double>(1.0 / refreshRate_);
    auto nextFrame = std::chrono::steady_clock::now();
    while (running_) {
        handleEvents();
        platform::RunLoop::main().runOnce();
        if (eachFrame) eachFrame();
        // The event pass or the hook may have set running_ to false; checking here avoids drawing
        // one more frame after that.
        if (!running_) break;
        if (impl_->minimised) {
            // Nothing to show; wait for the window to come back without spinning.
            SDL_WaitEventTimeout(nullptr, 50);
            continue;
        }
        drawFrame();
        // Vsync paces the presentation where the display has it; otherwise keep to the refresh rate.
        nextFrame += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        const auto now = std::chrono::steady_clock::now();
        if (nextFrame > now) {
            std::this_thread::sleep_until(nextFrame);
        } else {
            // A late frame restarts the schedule from now, so the loop does not run a burst of
            // frames with no sleep to catch up.
            nextFrame = now;
        }
    }
}

void DisplayHost::handleEvents() {
    auto& app = Application::shared();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                running_ = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT) {
                    impl_->pressed = true;
                    // Divides by the scale to get points. At scale 2, a press at pixel (100, 100)
                    // is point (50, 50).
                    impl_->pressPoint = {event.button.x / scale_, event.button.y / scale_};
                }
                break;
            case SDL_MOUSEBUTTONUP:
                // The pressed check ignores a release whose press was not a left press seen by
                // this window.
                if (event.button.button == SDL_BUTTON_LEFT && impl_->pressed) {
                    impl_->pressed = false;
                    const Point up{event.button.x / scale_, event.button.y / scale_};
                    const double dx = up.x - impl_->pressPoint.x;
                    const double dy = up.y - impl_->pressPoint.y;
                    // Example at scale 2: a press at pixel (100, 100) and a release at pixel (110,
                    // 100) are 5 points apart, which is under 10, so this is a tap at (55, 50).
                    if (std::hypot(dx, dy) < kDragThreshold) {
                        app.tapAt(up);
                    } else {
                        app.swipeAt(impl_->pressPoint, dx, dy);
                    }
                }
                break;
            case SDL_TEXTINPUT:
                app.typeText(event.text.text);
                break;
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_BACKSPACE) app.deleteBackward();
                if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                    app.pressReturn();
                break;
            case SDL_WINDOWEVENT:
                // The minimised flag makes sure enterBackground and enterForeground alternate,
                // even when SDL reports several window events in a row.
                if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && !impl_->minimised) {
                    impl_->minimised = true;
                    app.enterBackground();
                } else if ((event.window.event == SDL_WINDOWEVENT_RESTORED ||
                            event.window.event == SDL_WINDOWEVENT_SHOWN) &&
                           impl_->minimised) {
                    impl_->minimised = false;
                    app.enterForeground();
                }
                break;
            default:
                break;
        }
    }
}

void DisplayHost::drawFrame() {
    const render::Picture picture = render::renderScreen(scale_);
    // Clamps the copy to the smaller of the picture and the texture, so a picture of a different
    // size cannot overrun either buffer.
    const int rows = std::min(picture.height(), impl_->height);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(impl_->texture, nullptr, &pixels, &pitch) == 0) {
        const int bytes = std::min(picture.width(), impl_->width) * 4;
        for (int y = 0; y < rows; ++y) {
            // Each row is copied on its own, because Cairo's stride and SDL's pitch can both be
            // wider than the 4 bytes per pixel of visible width.
            std::copy_n(picture.data() + static_cast<std::ptrdiff_t>(y) * picture.stride(), bytes,
                        static_cast<unsigned char*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
        }
        SDL_UnlockTexture(impl_->texture);
    }
    SDL_RenderClear(impl_->renderer);
    SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
    // A screenshot reads back what the window is about to show, not the picture that was handed to it.
    auto screenshots = std::move(impl_->screenshots);
    impl_->screenshots.clear();
    for (auto& shot : screenshots) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, impl_->width, impl_->height);
        // Cairo requires a flush before its pixel data is written directly, and mark_dirty
        // afterwards so it picks up the new bytes.
        cairo_surface_flush(surface);
        bool ok = SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                       cairo_image_surface_get_data(surface),
                                       cairo_image_surface_get_stride(surface)) == 0;
        cairo_surface_mark_dirty(surface);
        ok = ok && cairo_surface_write_to_png(surface, shot.path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (shot.saved) shot.saved(ok);
    }
    // Presents only after the readback, because SDL treats the back buffer as undefined once a
    // frame has been presented.
    SDL_RenderPresent(impl_->renderer);
}

void DisplayHost::postClick(Point screenPoint) {
    // Points are multiplied by the scale and rounded. The down and up events go to the same pixel,
    // so handleEvents treats them as a tap with zero distance.
    const int x = static_cast<int>(std::lround(screenPoint.x * scale_));
    const int y = static_cast<int>(std::lround(screenPoint.y * scale_));
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(impl_->window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
}

void DisplayHost::postText(const std::string& text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(impl_->window);
    // Text longer than the event's fixed buffer is cut off by SDL_strlcpy.
    SDL_strlcpy(event.text.text, text.c_str(), sizeof(event.text.text));
    SDL_PushEvent(&event);
}

void DisplayHost::saveScreenshot(const std::string& path, std::function<void(bool)> saved) {
    // Saving happens during the next drawFrame, and saved runs there. If the window is minimised,
    // frames are not drawn, so the request waits.
    impl_->screenshots.push_back({path, std::move(saved)});
}

}  // namespace uikit::display
