// Overlay: the SDK's user interface (login panels, forms, the user center, toasts, alerts, the progress
// indicator) as a layer of pixels that the game's engine draws over its own frame. The engine tells the
// overlay the screen's size and scale, asks each frame whether it needs a redraw, and when it does uploads
// the changed region of the overlay's pixels into a texture that it blends over the game.
//
// The SDK shows its panels on the key window. When the game has no window of its own (an engine that draws
// everything itself), setSize makes one: it is transparent and lets every touch through to the game, so only
// what the SDK shows takes touches. Main thread only, like every SDK call.
#pragma once

#include "Corvane/Export.h"

#include <cstddef>
#include <cstdint>

namespace corvane {

// A rectangle of the overlay's pixels.
struct OverlayRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// What the engine uploads. The pixels belong to the SDK: they stay valid and unchanged until the next call
// of Overlay::update or Overlay::setSize, and only on the main thread. Copy them (or upload them to a
// texture) before either call; never free them.
struct OverlayFrame {
    // Rows of RGBA pixels, 8 bits per component in the byte order R, G, B, A, with straight (not
    // premultiplied) alpha: blend with source alpha. Top row first, `stride` bytes from one row to the next.
    const std::uint8_t* pixels = nullptr;
    int width = 0;   // pixels: the width in points times the scale, rounded up
    int height = 0;  // pixels
    std::size_t stride = 0;
    // The pixels that changed since the previous update: the whole overlay after the first update or a new
    // size, empty when nothing changed. Uploading this region keeps a texture equal to `pixels`.
    OverlayRegion dirty;
    // False when the SDK shows nothing: every pixel is transparent and the engine may skip the blend.
    bool showing = false;
};

class CORVANE_API Overlay {
  public:
    // The game's screen in points (the SDK lays its panels out in points, as on a phone: a 414 x 896 portrait
    // screen, or 896 x 414 in landscape) and its scale in pixels per point (2 draws a 414-point screen 828
    // pixels wide). Call it before SDKEntry::initSDK; later calls change the pixels' size, while panels keep
    // the design scale they were laid out with. Sizes that are not positive and finite are refused (false).
    static bool setSize(double widthPoints, double heightPoints, double scale);

    // Whether the next update would change a pixel: something the SDK shows moved, appeared, went, or changed
    // its look or text, an animation is running, or a caret or spinner is due to move. Cheap: a walk over
    // what is shown, no drawing. False while the SDK shows nothing and showed nothing at the last update.
    static bool needsRedraw();

    // Draws the overlay when it needs it and says which pixels changed (see OverlayFrame for how long the
    // pixels live). Before setSize it draws nothing and answers an empty frame.
    static OverlayFrame update();

    Overlay() = delete;
};

}  // namespace corvane
