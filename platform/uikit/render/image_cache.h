// Decoded pictures of the view tree's images, kept while the image object lives, so a panel drawn every frame
// decodes its PNG files once. Private to the renderer; main thread only.
#pragma once

#include "platform/uikit/image.h"

#include <cairo.h>

namespace uikit::render {

// The image's pixels, or null when it is empty or not a PNG this renderer can decode. Owned by the cache.
cairo_surface_t* decodedImage(const ImageRef& image);

}  // namespace uikit::render
