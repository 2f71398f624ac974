#include "CorvaneWindow/WindowHost.h"

#include "input_translation.h"

#include <Corvane/Corvane.h>

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

namespace corvane::window {
namespace {

struct Screenshot {
    std::string path;
    std::function<void(bool)> saved;
};

// The event the work-arrived handler posts to wake a window that waits for events.
Uint32 wakeEventType() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

// Writes what the renderer is about to present (32-bit ARGB rows) as a PNG file.
bool writeScreenshot(SDL_Renderer* renderer, int width, int height, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                   cairo_image_surface_get_data(surface),
                                   cairo_image_surface_get_stride(surface)) == 0;
    cairo_surface_mark_dirty(surface);
    ok = ok && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

struct WindowHost::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* overlay = nullptr;
    int width = 0;  // pixels
    int height = 0;
    double scale = 1;
    int refreshRate = 60;
    double widthPoints = 0;
    double heightPoints = 0;
    bool running = false;
    bool minimised = false;
    // Each finger (and the mouse's main button) while it is down: whether the SDK took it, and where it
    // began, so that a touch of the game's that stays put reaches the game as a tap.
    struct Press {
        bool taken = false;
        double x = 0;
        double y = 0;
    };
    std::map<TouchId, Press> presses;
    bool overlayShowing = false;
    std::vector<Screenshot> screenshots;

    ~Impl() {
        FramePump::setWorkArrivedHandler({});
        if (overlay) SDL_DestroyTexture(overlay);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void handleEvents(const GameCallbacks& game);
    bool apply(const InputAction& action, const GameCallbacks& game);
    bool touchEnded(const InputAction& action, const GameCallbacks& game);
    void drawFrame(const GameCallbacks& game);
};

std::unique_ptr<WindowHost> WindowHost::open(const WindowOptions& options, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "dummy" || std::string(driver) == "offscreen") {
        error = "no display (video driver " + std::string(driver ? driver : "none") + ")";
        return nullptr;
    }
    // The largest scale up to the chosen one at which the whole screen fits on the display.
    SDL_Rect usable{0, 0, 1280, 1024};
    SDL_GetDisplayUsableBounds(0, &usable);
    double scale = std::min(
        {options.maxScale, usable.w * 0.95 / options.widthPoints, usable.h * 0.92 / options.heightPoints});
    scale = std::max(scale, 0.5);
    if (!Overlay::setSize(options.widthPoints, options.heightPoints, scale)) {
        error = "the screen size is not usable";
        return nullptr;
    }
    impl->scale = scale;
    impl->widthPoints = options.widthPoints;
    impl->heightPoints = options.heightPoints;
    impl->width = static_cast<int>(std::ceil(options.widthPoints * scale));
    impl->height = static_cast<int>(std::ceil(options.heightPoints * scale));
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    impl->width, impl->height, SDL_WINDOW_SHOWN);
    if (!impl->window) {
        error = SDL_GetError();
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) {
        error = SDL_GetError();
        return nullptr;
    }
    // The overlay's bytes are R, G, B, A in memory: SDL's RGBA32 on every byte order.
    impl->overlay = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                      impl->width, impl->height);
    if (!impl->overlay) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_SetTextureBlendMode(impl->overlay, SDL_BLENDMODE_BLEND);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        impl->refreshRate = mode.refresh_rate;
    // SDK work that arrives while the window waits for events (minimised) wakes it.
    const Uint32 wake = wakeEventType();
    FramePump::setWorkArrivedHandler([wake] {
        SDL_Event event{};
        event.type = wake;
        SDL_PushEvent(&event);
    });
    SDL_StartTextInput();
    return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowHost::~WindowHost() = default;

double WindowHost::scale() const {
    return impl_->scale;
}
int WindowHost::refreshRate() const {
    return impl_->refreshRate;
}
void WindowHost::stop() {
    impl_->running = false;
}

void WindowHost::run(const GameCallbacks& game) {
    auto& impl = *impl_;
    impl.running = true;
    const auto period = std::chrono::duration<double>(1.0 / impl.refreshRate);
    auto nextFrame = std::chrono::steady_clock::now();
    while (impl.running) {
        impl.handleEvents(game);
        const FrameReport report = FramePump::runFrame();
        if (game.frame) game.frame();
        if (!impl.running) break;
        if (impl.minimised) {
            // Nothing to show: sleep until an event, SDK work or the SDK's next timer.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(report.nextDueIn);
            SDL_WaitEventTimeout(
                nullptr, report.workRemains ? 0 : static_cast<int>(std::min<long>(wait.count(), 250)));
            continue;
        }
        impl.drawFrame(game);
        // Vsync paces the presentation where the display has it; otherwise keep to the refresh rate.
        nextFrame += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        const auto now = std::chrono::steady_clock::now();
        if (nextFrame > now) {
            std::this_thread::sleep_until(nextFrame);
        } else {
            nextFrame = now;
        }
    }
}

void WindowHost::Impl::handleEvents(const GameCallbacks& game) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The work-arrived event only wakes the loop.
        if (event.type == wakeEventType()) continue;
        const InputAction action = translateEvent(event, {widthPoints, heightPoints, scale, minimised});
        if (!apply(action, game) && game.event) game.event(event);
    }
}

// Hands the event's input to the SDK; true when the SDK took it. What it did not take goes on to the game.
bool WindowHost::Impl::apply(const InputAction& action, const GameCallbacks& game) {
    using Kind = InputAction::Kind;
    switch (action.kind) {
        case Kind::None:
            return false;
        case Kind::Quit:
            running = false;
            return false;
        case Kind::TouchBegan: {
            const bool taken = Input::touchBegan(action.touch, action.x, action.y);
            presses[action.touch] = {taken, action.x, action.y};
            return taken;
        }
        case Kind::TouchMoved:
            return Input::touchMoved(action.touch, action.x, action.y);
        case Kind::TouchEnded:
            return touchEnded(action, game);
        case Kind::CancelTouches:
            Input::touchCancelled();
            presses.clear();
            return false;
        case Kind::Text: {
            const bool taken = Input::text(action.text);
            if (!taken && game.text) game.text(action.text);
            return taken;
        }
        case Kind::Compose:
            return Input::compose(action.text);
        case Kind::Key:
            return Input::key(action.key);
        case Kind::EnterBackground:
            minimised = true;
            presses.clear();
            Input::enterBackground();
            return false;
        case Kind::EnterForeground:
            minimised = false;
            Input::enterForeground();
            return false;
    }
    return false;
}

bool WindowHost::Impl::touchEnded(const InputAction& action, const GameCallbacks& game) {
    const auto found = presses.find(action.touch);
    const bool known = found != presses.end();
    const Press press = known ? found->second : Press{};
    if (known) presses.erase(found);
    if (Input::touchEnded(action.touch, action.x, action.y) || press.taken) return true;
    // The game's own touch: a tap when it stayed where it began.
    if (known && game.tap && std::hypot(action.x - press.x, action.y - press.y) < 10)
        game.tap(action.x, action.y);
    return false;
}

void WindowHost::Impl::drawFrame(const GameCallbacks& game) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (game.draw) game.draw(renderer, width, height);
    // Only the changed part of the SDK's layer is uploaded; the texture keeps the rest.
    const OverlayFrame frame = Overlay::update();
    if (frame.pixels && !frame.dirty.empty() && frame.width == width && frame.height == height) {
        const SDL_Rect rect{frame.dirty.x, frame.dirty.y, frame.dirty.width, frame.dirty.height};
        SDL_UpdateTexture(overlay, &rect,
                          frame.pixels + static_cast<std::size_t>(rect.y) * frame.stride +
                              static_cast<std::size_t>(rect.x) * 4,
                          static_cast<int>(frame.stride));
    }
    overlayShowing = frame.showing;
    if (overlayShowing) SDL_RenderCopy(renderer, overlay, nullptr, nullptr);
    // A screenshot reads back what the window is about to show.
    auto shots = std::move(screenshots);
    screenshots.clear();
    for (auto& shot : shots) {
        const bool ok = writeScreenshot(renderer, width, height, shot.path);
        if (shot.saved) shot.saved(ok);
    }
    SDL_RenderPresent(renderer);
}

void WindowHost::postClick(double x, double y) {
    const int px = static_cast<int>(std::lround(x * impl_->scale));
    const int py = static_cast<int>(std::lround(y * impl_->scale));
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(impl_->window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = px;
        event.button.y = py;
        SDL_PushEvent(&event);
    }
}

void WindowHost::postText(const std::string& text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(impl_->window);
    SDL_strlcpy(event.text.text, text.c_str(), sizeof(event.text.text));
    SDL_PushEvent(&event);
}

void WindowHost::saveScreenshot(const std::string& path, std::function<void(bool)> saved) {
    impl_->screenshots.push_back({path, std::move(saved)});
}

}  // namespace corvane::window
