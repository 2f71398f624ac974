// Pictures: the pixels a drawing of the view tree produces, at the screen's scale (a 414 x 896 point screen
// at 3x is 1242 x 2688 pixels). Used by the gallery (written as PNG files), the demo's window (copied to the
// display) and the tests (pixels read back as a person would look at them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _cairo_surface;  // NOLINT(bugprone-reserved-identifier): the drawing library's own name

namespace uikit::render {

// One pixel with straight (not premultiplied) alpha, components 0...255.
struct Pixel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

class Picture {
  public:
    // A transparent picture of the given size in pixels, for content drawn at `scale` pixels per point.
    Picture(int width, int height, double scale);
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    ~Picture();

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }

    // The pixel at a position; transparent outside the picture.
    Pixel pixel(int x, int y) const;

    // Raw rows: 32-bit native-endian ARGB, premultiplied alpha, `stride()` bytes per row (for a display).
    const unsigned char* data() const;
    int stride() const;

    // Writes a PNG file; false when it could not be written.
    bool writePNG(const std::string& path) const;

    _cairo_surface* surface() const { return surface_; }

  private:
    _cairo_surface* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
};

}  // namespace uikit::render
