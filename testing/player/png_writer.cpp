/*
 * Builds a whole PNG in memory and writes it in one go. Each pixel row gets a leading filter byte
 * of 0, and the rows go into a zlib stream of stored deflate blocks. The signature then precedes
 * IHDR, IDAT and IEND chunks, each carrying its length and a CRC-32 over its type and data.
 */
#include "testing/player/png_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace corvane::testing::player {
namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // The byte table for the CRC-32 that PNG uses, built once on the first call; the crc argument
    // lets a checksum continue over more data.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the chunk's type and data but not its length, hence it starts at typeAt.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + typeAt, data.size() + 4));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each) with its Adler-32 check.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    constexpr std::size_t kBlock = 65535;
    std::size_t at = 0;
    // Splits the data into blocks of at most 65535 bytes, with the final flag on the last one
    // only: 200000 bytes give three full blocks and one of 3395.
    do {
        const std::size_t size = std::min(kBlock, raw.size() - at);
        const bool last = at + size == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(size & 0xFF));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        // A stored block's header carries the length and its one's complement, low byte first,
        // unlike the big-endian chunk fields.
        out.push_back(static_cast<std::uint8_t>(~size & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~size >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

}  // namespace

bool writePNG(const std::string& path, const std::uint8_t* pixels, int width, int height,
              std::size_t stride) {
    if (!pixels || width <= 0 || height <= 0) return false;
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte plus four per pixel, e.g. 401 bytes for a row 100 pixels
    // wide.
    raw.reserve((w * 4 + 1) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        raw.push_back(0);  // no filter
        // Rows start stride bytes apart and only the first width*4 bytes of each are taken, so
        // padding at a row's end is skipped.
        const std::uint8_t* line = pixels + static_cast<std::size_t>(row) * stride;
        raw.insert(raw.end(), line, line + w * 4);
    }
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", storedZlib(raw));
    putChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // False when the file could not be opened or written, as the stream's state after flush
    // reports.
    return static_cast<bool>(out.flush());
}

}  // namespace corvane::testing::player
