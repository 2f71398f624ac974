// Images of the view tree: the encoded bytes (PNG, or JPEG for downloaded pictures) with their pixel size and
// scale, so that a renderer can decode them later and layout can use the size in points now. Only the header
// of the file is read here. An empty image (no bytes, size zero) is a valid image, distinct from no image at
// all.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/geometry.h"

#include <memory>

namespace uikit {

class Image {
  public:
    // An image from encoded bytes at a scale (2 for "@2x" artwork); null when the bytes are not a PNG or JPEG
    // file whose header gives a size.
    static std::shared_ptr<const Image> withData(platform::Bytes data, double scale = 1);
    // The empty image.
    static std::shared_ptr<const Image> empty();

    const platform::Bytes& data() const { return data_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    // The size in points: pixels over scale.
    Size size() const;
    bool isEmpty() const { return data_.empty(); }
    bool isPNG() const;

    Image(platform::Bytes data, int width, int height, double scale);

  private:
    platform::Bytes data_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    double scale_ = 1;
};

using ImageRef = std::shared_ptr<const Image>;

// The pixel size from a PNG's IHDR chunk; false when the bytes are not a PNG.
bool pngPixelSize(const platform::Bytes& data, int& width, int& height);
// The pixel size from a JPEG's first start-of-frame marker; false when the bytes are not a JPEG.
bool jpegPixelSize(const platform::Bytes& data, int& width, int& height);

}  // namespace uikit
