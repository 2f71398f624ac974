// The overlay's state behind Corvane/Overlay.h, Input.h and ScreenAutomation.h: the screen size and scale the
// engine set, the transparent key window the SDK shows its panels on when the game has none, the last pixels
// handed out and what they looked like (to tell a needed redraw and the changed region).
#pragma once

#include "Corvane/Overlay.h"

#include "platform/uikit/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace uikit {
class View;
class Window;
namespace render {
class Picture;
}
}  // namespace uikit

namespace corvane::engine {

class OverlayHost {
  public:
    static OverlayHost& shared();

    bool setSize(double widthPoints, double heightPoints, double scale);
    bool hasSize() const { return scale_ > 0; }
    double scale() const { return scale_; }

    bool needsRedraw() const;
    OverlayFrame update();

    // The view a touch at this screen point would reach (null when it would go through to the game).
    static std::shared_ptr<uikit::View> viewAt(uikit::Point screenPoint);

    ~OverlayHost();

  private:
    OverlayHost();
    void ensureKeyWindow(const uikit::Rect& screen);
    void copyRegion(const uikit::render::Picture& picture, const OverlayRegion& region);
    OverlayFrame frame(const OverlayRegion& dirty) const;

    double scale_ = 0;
    std::shared_ptr<uikit::Window> hostWindow_;
    std::unique_ptr<uikit::render::Picture> last_;  // premultiplied, as drawn
    std::vector<std::uint8_t> rgba_;                // straight alpha, what the engine reads
    int width_ = 0;
    int height_ = 0;
    std::uint64_t lastLook_ = 0;
    bool showing_ = false;
    bool redrawAll_ = true;
};

// What the shown windows look like, folded into one number: geometry where animations have it now,
// visibility, colours, texts, images, control states, and the phase of a blinking caret or a turning spinner.
// Two equal numbers mean the same pixels (to the precision of a hash). `showing` tells whether anything but
// an empty host window is visible.
std::uint64_t lookOfScreen(const uikit::Window* hostWindow, bool& showing);

}  // namespace corvane::engine
