/*
 * Wraps one Cairo ARGB32 image surface, which the Picture owns alone. Construction creates the
 * surface, a move hands it over and leaves the source null, and destruction frees it. Reads go
 * through data(), which flushes pending drawing first. pixel() reads those finished rows and
 * converts their premultiplied values back to straight alpha.
 */
#include "platform/uikit/render/picture.h"

#include <cairo.h>

#include <algorithm>
#include <utility>

namespace uikit::render {

// A width, height or scale of zero or below becomes 1, so the surface is always at least 1 x 1
// pixel.
Picture::Picture(int width, int height, double scale)
    : surface_(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1, height > 0 ? height : 1)),
      width_(width > 0 ? width : 1),
      height_(height > 0 ? height : 1),
      scale_(scale > 0 ? scale : 1) {}

Picture::Picture(Picture&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      scale_(other.scale_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        // Frees this picture's own surface before taking the other's, so assigning over a picture
        // does not leak it.
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
        scale_ = other.scale_;
    }
    return *this;
}

Picture::~Picture() {
    if (surface_) cairo_surface_destroy(surface_);
}

const unsigned char* Picture::data() const {
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

int Picture::stride() const {
    return cairo_image_surface_get_stride(surface_);
}

Pixel Picture::pixel(int x, int y) const {
    // Any position outside the picture, or any read from a moved-from picture, answers a fully
    // transparent pixel.
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const auto* row = data() + static_cast<std::ptrdiff_t>(y) * stride();
    std::uint32_t argb = 0;
    // Copying the four bytes into a native-endian word puts alpha in the top byte, matching how
    // the surface stores each pixel.
    __builtin_memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    const std::uint8_t a = argb >> 24;
    if (a == 0) return {};
    auto straight = [a](std::uint32_t premultiplied) {
        // Undoes premultiplication with rounding: with a = 128 and a stored 64, (64 * 255 + 64) /
        // 128 = 128. The min keeps the rounding from passing 255.
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (premultiplied * 255 + a / 2) / a));
    };
    return {straight((argb >> 16) & 0xFF), straight((argb >> 8) & 0xFF), straight(argb & 0xFF), a};
}

bool Picture::writePNG(const std::string& path) const {
    return surface_ && cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace uikit::render
