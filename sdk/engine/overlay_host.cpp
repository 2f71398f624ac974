#include "sdk/engine/overlay_host.h"

#include "platform/foundation/device_profile.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/render/fonts.h"
#include "platform/uikit/render/renderer.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/engine/main_thread_rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvane::engine {
namespace {

// The key window made for a game that has none: it draws nothing and hands every touch that meets only itself
// or its root view on to the game, so only what the SDK puts on it takes touches.
class PassThroughWindow : public uikit::Window {
  public:
    explicit PassThroughWindow(const uikit::Rect& frame) : uikit::Window(frame) {}
    std::string typeName() const override { return "OverlayWindow"; }

    std::shared_ptr<uikit::View> hitTest(uikit::Point point) override {
        auto hit = uikit::Window::hitTest(point);
        if (!hit || hit.get() == this) return nullptr;
        const auto& root = rootViewController();
        if (root && hit == root->view()) return nullptr;
        return hit;
    }
};

bool isPositiveSize(double value) {
    return std::isfinite(value) && value > 0;
}

// The largest overlay the SDK draws: beyond any screen, and small enough that its pixels fit in memory.
constexpr double kMaxPixelsPerSide = 16384;

constexpr std::size_t kTableSide = 256;

// Straight components for every (alpha, premultiplied component) pair, made once: a table lookup instead of a
// division per component keeps a whole overlay's conversion well inside a frame.
const std::array<std::uint8_t, kTableSide * kTableSide>& unpremultiplyTable() {
    static const auto table = [] {
        std::array<std::uint8_t, kTableSide * kTableSide> t{};
        for (std::uint32_t alpha = 1; alpha < 256; ++alpha) {
            for (std::uint32_t c = 0; c < 256; ++c) {
                t[alpha * kTableSide + c] =
                    static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha));
            }
        }
        return t;
    }();
    return table;
}

// The rows and columns where two pictures of the same size differ: empty when they are equal.
OverlayRegion changedRegion(const uikit::render::Picture& now, const uikit::render::Picture& before) {
    const int width = now.width();
    const int height = now.height();
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto offset = static_cast<std::ptrdiff_t>(y) * now.stride();
        if (std::memcmp(now.data() + offset, before.data() + offset, rowBytes) != 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (top < 0) return {};
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* a = reinterpret_cast<const std::uint32_t*>(now.data() +
                                                               static_cast<std::ptrdiff_t>(y) * now.stride());
        const auto* b = reinterpret_cast<const std::uint32_t*>(
            before.data() + static_cast<std::ptrdiff_t>(y) * before.stride());
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (a[x] != b[x]) {
                right = x;
                break;
            }
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

OverlayHost& OverlayHost::shared() {
    // Lives for the process: the key window it made must outlast every panel shown on it.
    static auto* host = new OverlayHost();
    return *host;
}

OverlayHost::OverlayHost() = default;
OverlayHost::~OverlayHost() = default;

bool OverlayHost::setSize(double widthPoints, double heightPoints, double scale) {
    if (!isPositiveSize(widthPoints) || !isPositiveSize(heightPoints) || !isPositiveSize(scale) ||
        widthPoints * scale > kMaxPixelsPerSide || heightPoints * scale > kMaxPixelsPerSide) {
        platform::systemLog(
            "Corvane: Overlay::setSize refused a size that is not positive, finite and drawable");
        return false;
    }
    // The device reports its screen in portrait and turns it with the interface: a screen wider than tall is
    // a landscape game.
    const bool landscape = widthPoints > heightPoints;
    platform::DeviceProfile::override({{"screen",
                                        {{"width", std::min(widthPoints, heightPoints)},
                                         {"height", std::max(widthPoints, heightPoints)}}}});
    uikit::Screen::setInterfaceOrientation(landscape ? uikit::InterfaceOrientation::LandscapeRight
                                                     : uikit::InterfaceOrientation::Portrait);
    if (scale_ == 0)
        uikit::render::installTextMeasurer();  // layout measures with the fonts the overlay draws
    scale_ = scale;
    const uikit::Rect screen = uikit::Screen::mainBounds();
    ensureKeyWindow(screen);
    width_ = static_cast<int>(std::ceil(screen.width() * scale));
    height_ = static_cast<int>(std::ceil(screen.height() * scale));
    last_.reset();
    rgba_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    redrawAll_ = true;
    return true;
}

void OverlayHost::ensureKeyWindow(const uikit::Rect& screen) {
    if (hostWindow_) {
        hostWindow_->setFrame(screen);
        return;
    }
    // A game with a window of its own keeps it as the key window the panels show on.
    if (uikit::Application::shared().keyWindow()) return;
    hostWindow_ = std::make_shared<PassThroughWindow>(screen);
    hostWindow_->setRootViewController(std::make_shared<uikit::ViewController>());
    hostWindow_->makeKeyAndVisible();
}

bool OverlayHost::needsRedraw() const {
    if (!hasSize()) return false;
    if (redrawAll_) return true;
    bool showing = false;
    const std::uint64_t look = lookOfScreen(hostWindow_.get(), showing);
    return look != lastLook_ && (showing || showing_);
}

OverlayFrame OverlayHost::update() {
    if (!hasSize()) return {};
    uikit::Application::shared().layoutIfNeeded();
    bool showing = false;
    const std::uint64_t look = lookOfScreen(hostWindow_.get(), showing);
    const bool changed = redrawAll_ || (look != lastLook_ && (showing || showing_));
    lastLook_ = look;
    if (!changed) return frame({});
    auto picture = std::make_unique<uikit::render::Picture>(uikit::render::renderWindows(scale_));
    OverlayRegion dirty{0, 0, width_, height_};
    if (picture->width() != width_ || picture->height() != height_) {
        // The screen changed under the overlay (an orientation turned it): take the new size whole.
        width_ = picture->width();
        height_ = picture->height();
        rgba_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
        dirty = {0, 0, width_, height_};
    } else if (!redrawAll_ && last_) {
        dirty = changedRegion(*picture, *last_);
    }
    copyRegion(*picture, dirty);
    last_ = std::move(picture);
    showing_ = showing;
    redrawAll_ = false;
    return frame(dirty);
}

// Turns the drawn rows (native-endian 32-bit ARGB, premultiplied) into the engine's RGBA with straight alpha.
void OverlayHost::copyRegion(const uikit::render::Picture& picture, const OverlayRegion& region) {
    const auto& straight = unpremultiplyTable();
    for (int y = region.y; y < region.y + region.height; ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(
            picture.data() + static_cast<std::ptrdiff_t>(y) * picture.stride());
        std::uint8_t* target = rgba_.data() + (static_cast<std::size_t>(y) * width_ + region.x) * 4;
        for (int x = region.x; x < region.x + region.width; ++x, target += 4) {
            const std::uint32_t argb = source[x];
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) {
                std::memset(target, 0, 4);
                continue;
            }
            const std::uint8_t* row = straight.data() + alpha * kTableSide;
            target[0] = row[(argb >> 16) & 0xff];
            target[1] = row[(argb >> 8) & 0xff];
            target[2] = row[argb & 0xff];
            target[3] = static_cast<std::uint8_t>(alpha);
        }
    }
}

OverlayFrame OverlayHost::frame(const OverlayRegion& dirty) const {
    OverlayFrame out;
    out.pixels = rgba_.data();
    out.width = width_;
    out.height = height_;
    out.stride = static_cast<std::size_t>(width_) * 4;
    out.dirty = dirty;
    out.showing = showing_;
    return out;
}

std::shared_ptr<uikit::View> OverlayHost::viewAt(uikit::Point p) {
    uikit::Application::shared().layoutIfNeeded();
    const auto shown = uikit::Application::shared().windows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& window = *it;
        if (!window->frame().contains(p)) continue;
        const uikit::Point local{p.x - window->frame().x() + window->bounds().origin.x,
                                 p.y - window->frame().y() + window->bounds().origin.y};
        if (auto hit = window->hitTest(local)) return hit;
    }
    return nullptr;
}

}  // namespace corvane::engine

namespace corvane {

bool Overlay::setSize(double widthPoints, double heightPoints, double scale) {
    if (!engine::onMainThreadOrLog("Overlay::setSize")) return false;
    return engine::OverlayHost::shared().setSize(widthPoints, heightPoints, scale);
}

bool Overlay::needsRedraw() {
    if (!engine::onMainThreadOrLog("Overlay::needsRedraw")) return false;
    return engine::OverlayHost::shared().needsRedraw();
}

OverlayFrame Overlay::update() {
    if (!engine::onMainThreadOrLog("Overlay::update")) return {};
    return engine::OverlayHost::shared().update();
}

}  // namespace corvane
