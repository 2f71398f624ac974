/*
 * Reads only the size from PNG and JPEG headers so that Image can report its size in points
 * without decoding pixels. withData tries the PNG reader first, then the JPEG reader, and rejects
 * bytes that neither recognises. The image keeps its encoded bytes for a renderer to decode later.
 * empty() hands out one shared instance with no bytes.
 */
#include "platform/uikit/image.h"

#include <array>
#include <cstring>

namespace uikit {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

Image::Image(platform::Bytes data, int width, int height, double scale)
    : data_(std::move(data)), pixelWidth_(width), pixelHeight_(height), scale_(scale > 0 ? scale : 1) {}

std::shared_ptr<const Image> Image::withData(platform::Bytes data, double scale) {
    int w = 0;
    int h = 0;
    if (!pngPixelSize(data, w, h) && !jpegPixelSize(data, w, h)) return nullptr;
    return std::make_shared<const Image>(std::move(data), w, h, scale);
}

std::shared_ptr<const Image> Image::empty() {
    // Every call returns the same shared instance.
    static const auto image = std::make_shared<const Image>(platform::Bytes{}, 0, 0, 1);
    return image;
}

Size Image::size() const {
    // Example: 200 by 100 pixels at scale 2 is 100 by 50 points.
    return {pixelWidth_ / scale_, pixelHeight_ / scale_};
}

bool Image::isPNG() const {
    int w = 0;
    int h = 0;
    return pngPixelSize(data_, w, h);
}

bool pngPixelSize(const platform::Bytes& data, int& width, int& height) {
    // Signature, then the first chunk must be IHDR: length 13, type, width, height (big-endian).
    if (data.size() < 8 + 8 + 13) return false;
    if (!std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin())) return false;
    if (bigEndian32(&data[8]) != 13 || std::memcmp(&data[12], "IHDR", 4) != 0) return false;
    const std::uint32_t w = bigEndian32(&data[16]);
    const std::uint32_t h = bigEndian32(&data[20]);
    // Sizes above 0x7FFFFFFF are refused so that they fit in an int.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool jpegPixelSize(const platform::Bytes& data, int& width, int& height) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t i = 2;
    while (i + 4 <= data.size()) {
        if (data[i] != 0xFF) return false;
        const std::uint8_t marker = data[i + 1];
        // 0xFF bytes may pad the space between markers, so they are skipped one at a time.
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        const std::size_t length = (std::size_t{data[i + 2]} << 8) | data[i + 3];
        if (length < 2) return false;
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (i + 9 > data.size()) return false;
            // After the marker and the 2-byte length come one byte of precision, then the height
            // and the width, each big-endian.
            height = (data[i + 5] << 8) | data[i + 6];
            width = (data[i + 7] << 8) | data[i + 8];
            return width > 0 && height > 0;
        }
        // Other segments are skipped: 2 bytes for the marker plus the segment length, which
        // includes the length field itself.
        i += 2 + length;
    }
    return false;
}

}  // namespace uikit
