/*
 * Turns the view tree into Pictures. Each entry point sizes a picture in pixels, makes a Cairo
 * context that draws in points, and hands it to the view painters. It then destroys the context
 * and flushes the surface before returning the picture. renderScreen and renderWindows draw every
 * window the Application holds, in its order; renderView draws one view alone.
 */
#include "platform/uikit/render/renderer.h"

#include "platform/uikit/application.h"
#include "platform/uikit/render/view_painter.h"
#include "platform/uikit/window.h"

#include <cairo.h>

#include <cmath>

namespace uikit::render {
namespace {

int pixelsFor(double points, double scale) {
    // Rounds up so a fractional edge gets its own pixel. The 1e-6 slack keeps rounding noise from
    // adding one: 414 points at 3x give exactly 1242, not 1243.
    return static_cast<int>(std::ceil(points * scale - 1e-6));
}

// A context drawing in points onto the picture.
cairo_t* contextFor(const Picture& picture) {
    cairo_t* cr = cairo_create(picture.surface());
    // Scaling once here lets every painter work in points rather than pixels.
    cairo_scale(cr, picture.scale(), picture.scale());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    return cr;
}

}  // namespace

Picture renderScreen(double scale) {
    const Rect screen = Screen::mainBounds();
    Picture picture(pixelsFor(screen.width(), scale), pixelsFor(screen.height(), scale), scale);
    cairo_t* cr = contextFor(picture);
    // Paints the whole surface opaque black under the windows; renderWindows skips this and stays
    // transparent.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (const auto& window : Application::shared().windows()) paintView(cr, *window);
    cairo_destroy(cr);
    // Makes the finished drawing visible to anything that reads the surface's memory directly.
    cairo_surface_flush(picture.surface());
    return picture;
}

Picture renderWindows(double scale) {
    const Rect screen = Screen::mainBounds();
    Picture picture(pixelsFor(screen.width(), scale), pixelsFor(screen.height(), scale), scale);
    cairo_t* cr = contextFor(picture);
    for (const auto& window : Application::shared().windows()) paintView(cr, *window);
    cairo_destroy(cr);
    cairo_surface_flush(picture.surface());
    return picture;
}

Picture renderView(const View& view, double scale) {
    const Size size = view.presentationFrame().size;
    Picture picture(pixelsFor(size.width, scale), pixelsFor(size.height, scale), scale);
    cairo_t* cr = contextFor(picture);
    paintViewAtOrigin(cr, view);
    cairo_destroy(cr);
    cairo_surface_flush(picture.surface());
    return picture;
}

PixelRect pixelsOf(const Rect& r, double scale) {
    // Takes the floor of the start and the ceiling of the end, so every pixel the rect touches
    // even partly is included. For example, 10.2 to 20.5 points at 2x spans pixels 20 to 41, width
    // 21.
    const int x0 = static_cast<int>(std::floor(r.minX() * scale));
    const int y0 = static_cast<int>(std::floor(r.minY() * scale));
    const int x1 = static_cast<int>(std::ceil(r.maxX() * scale));
    const int y1 = static_cast<int>(std::ceil(r.maxY() * scale));
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace uikit::render
