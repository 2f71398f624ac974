// The built bundle holds exactly the stored files, and each one opens into the right kind of file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/resources/bundle_files.h"

namespace {

namespace fs = std::filesystem;
using corvane::test::builtResourceTable;
using corvane::test::decryptedResource;

struct PngSize {
    std::uint32_t width = 0, height = 0;
};

// Reads width and height from a PNG's IHDR chunk. The signature must come first and the chunk type
// at bytes 12..15 must be IHDR; the two big-endian 32-bit values follow at offsets 16 and 20. Data
// under 24 bytes or of any other shape gives nothing.
std::optional<PngSize> pngSize(const std::vector<std::uint8_t>& data) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin()) ||
        std::string(data.begin() + 12, data.begin() + 16) != "IHDR") {
        return std::nullopt;
    }
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
               std::uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    return PngSize{be32(16), be32(20)};
}

TEST(ResourceBundle, HoldsExactlyTheThirtyThreeStoredFiles) {
    const auto table = builtResourceTable();
    // The table must have 33 entries. The set-size check below also fails when two logical names
    // map to one stored name, which the map size alone would not show.
    ASSERT_EQ(table.size(), 33u);
    std::set<std::string> expected;
    // A stored name is 32 lowercase hex digits followed by ".awb".
    const std::regex storedName("[0-9a-f]{32}\\.awb");
    for (const auto& [logical, stored] : table) {
        EXPECT_TRUE(std::regex_match(stored, storedName)) << stored;
        expected.insert(stored);
    }
    EXPECT_EQ(expected.size(), 33u) << "two logical files share a stored name";

    std::set<std::string> present;
    // The bundle directory itself is listed, so a stray extra file or a stored file that was never
    // written both make the sets differ.
    for (const auto& entry : fs::directory_iterator(CORVANE_RESOURCE_BUNDLE_DIR)) {
        present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, expected);
}

TEST(ResourceBundle, EveryPictureIsARealPngAtPhoneDensity) {
    int pictures = 0;
    for (const auto& [logical, stored] : builtResourceTable()) {
        if (!logical.ends_with(".png")) {
            continue;
        }
        SCOPED_TRACE(logical);
        ++pictures;
        auto data = decryptedResource(logical);
        ASSERT_TRUE(data) << "does not open with the bundle's password";
        auto size = pngSize(*data);
        ASSERT_TRUE(size);
        // The smallest control the panels show one on is 16 x 25 points; at 2x or 3x that is 30 pixels or
        // more.
        EXPECT_GE(std::min(size->width, size->height), 30u);
        EXPECT_GT(data->size(), 200u) << "an empty or placeholder picture";
    }
    // 31 of the 33 table entries end in ".png".
    EXPECT_EQ(pictures, 31);
    for (const char* background : {"Qlkungbg.png", "Qltongbg.png", "Qlbangbg.png"}) {
        // These three backgrounds are dereferenced without a check, so they must be in the table
        // and must open.
        auto size = pngSize(*decryptedResource(background));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 640u) << background << ": a 320-point panel at 2x";
        EXPECT_EQ(size->height, 640u) << background;
    }
}

}  // namespace
