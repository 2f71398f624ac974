// The renderer: draws the view tree as the player sees it, at a screen scale, into a picture. It walks the
// tree as it is (no view needs to know it is drawn): frames and bounds, background colours, alpha, hidden
// views, corner radius, borders, clipping, gradient sublayers, images, labels, buttons, text fields and text
// views, tables, the activity indicator, and whatever windows are shown (the game's, toasts, the HUD, alerts,
// banners). Animated properties are drawn where they are at this moment of the run loop's clock.
//
// Used by the gallery tool, the demo's window and the drawing tests. Main thread only.
#pragma once

#include "platform/uikit/render/picture.h"
#include "platform/uikit/view.h"

namespace uikit::render {

// Every shown window, back to front, over a black screen: Screen::mainBounds() at `scale` pixels per point.
Picture renderScreen(double scale);

// Every shown window, back to front, on a transparent picture of Screen::mainBounds() at `scale`: what lies
// over a game that draws its own frame.
Picture renderWindows(double scale);

// One view and its subviews at the view's own origin (0, 0), on a transparent picture of its size.
Picture renderView(const View& view, double scale);

// Where a rectangle in screen points lands in a picture of the screen at `scale`: whole pixels that it
// touches.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
PixelRect pixelsOf(const Rect& screenRect, double scale);

}  // namespace uikit::render
