// A PNG file from RGBA pixels, with no library beneath: the image data go into stored (uncompressed) deflate
// blocks, which every PNG reader takes. Pictures of a test's screen are small and written rarely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::testing::player {

// Writes `width` x `height` pixels of 8-bit RGBA, top row first, `stride` bytes from one row to the next.
// False when the file cannot be written.
bool writePNG(const std::string& path, const std::uint8_t* pixels, int width, int height, std::size_t stride);

}  // namespace corvane::testing::player
