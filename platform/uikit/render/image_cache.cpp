/*
 * Caches decoded cairo surfaces of PNG images, keyed by the Image object's address. An entry is
 * reused only while its weak pointer still locks to the same image, because a freed address can be
 * given to a new image; otherwise the image is decoded again and the entry is replaced. Failed
 * decodes are stored as null entries as well. Expired entries are swept only when the map holds
 * more than 64.
 */
#include "platform/uikit/render/image_cache.h"

#include <cstring>
#include <map>
#include <memory>

namespace uikit::render {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

struct Entry {
    std::weak_ptr<const Image> image;  // the address alone could be reused by a later image
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
};

struct PngReader {
    const platform::Bytes* bytes;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // A read past the end fails the whole decode instead of returning partial data.
    if (reader->offset + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decode(const Image& image) {
    if (!image.isPNG()) return nullptr;  // JPEG pictures are not drawn: the view shows its background instead
    PngReader reader{&image.data()};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // cairo returns an error surface rather than null on failure, so it is destroyed here and null
    // is returned.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

std::map<const Image*, Entry>& cache() {
    // Allocated and never deleted, so the map is not destroyed at exit.
    static auto* entries = new std::map<const Image*, Entry>();
    return *entries;
}

void dropReleasedImages() {
    auto& entries = cache();
    for (auto it = entries.begin(); it != entries.end();) {
        it = it->second.image.expired() ? entries.erase(it) : std::next(it);
    }
}

}  // namespace

cairo_surface_t* decodedImage(const ImageRef& image) {
    if (!image || image->isEmpty()) return nullptr;
    auto& entries = cache();
    auto it = entries.find(image.get());
    if (it != entries.end() && it->second.image.lock() == image) return it->second.surface.get();
    if (entries.size() > 64) dropReleasedImages();
    Entry entry{image, std::unique_ptr<cairo_surface_t, SurfaceDeleter>(decode(*image))};
    cairo_surface_t* surface = entry.surface.get();
    // Assigning replaces a stale entry at the same address and destroys its surface.
    entries[image.get()] = std::move(entry);
    return surface;
}

}  // namespace uikit::render
