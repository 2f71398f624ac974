/*
 * Checks how ScreenScale derives a size factor from the device idiom and screen size, and how it
 * caches scaled values. The factor is computed once into the shared instance and kept for the
 * process. Each scaled result is stored as a float under a key that prints the input with two
 * decimals. A later input that prints the same gets the stored value back, not a fresh product.
 */
#include "sdk/ui/screen_scale.h"
#include "platform/foundation/device_profile.h"
#include "support/app_test.h"

namespace corvane::testing {
namespace {

class ScreenScaleTest : public AppTest {};

TEST_F(ScreenScaleTest, FactorByIdiomAndScreenInEitherOrientation) {
    struct Case {
        const char* idiom;
        double width, height, factor;
    };
    // Swapping width and height gives the same factor, so orientation does not matter. The
    // 375-wide phone has factor 1, and both pad sizes give 4/3.
    const Case cases[] = {
        {"phone", 414, 896, 1.104},     {"phone", 896, 414, 1.104},    {"phone", 375, 667, 1.0},
        {"pad", 1024, 1366, 4.0 / 3.0}, {"pad", 768, 1024, 4.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.idiom) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        setDevice({{"idiom", c.idiom}, {"screen", {{"width", c.width}, {"height", c.height}}}});
        EXPECT_DOUBLE_EQ(ScreenScale::computeScale(), c.factor);
    }
}

TEST_F(ScreenScaleTest, ValuesThatPrintAlikeShareOneCachedEntry) {
    setDevice({{"idiom", "phone"}, {"screen", {{"width", 414}, {"height", 896}}}});
    auto& scale = ScreenScale::sharedScale();
    ASSERT_DOUBLE_EQ(scale.scale, 1.104);

    // The first call multiplies in double and stores the result under the key "12.00".
    const double first = ScreenScale::scaled(12.001);
    EXPECT_DOUBLE_EQ(first, 12.001 * 1.104);  // computed in double the first time
    const double second = ScreenScale::scaled(12.004);
    // 12.004 also prints as "12.00", so this returns 12.001 × 1.104 narrowed to float, not 12.004
    // × 1.104.
    EXPECT_EQ(second,
              static_cast<double>(static_cast<float>(12.001 * 1.104)));  // the stored single-precision value
    EXPECT_EQ(scale.sizes.size(), 1u);
    EXPECT_EQ(scale.sizes.count("12.00"), 1u);

    // The factor stays for the process, whatever the screen does later.
    setDevice({{"screen", {{"width", 375}, {"height", 667}}}});
    // 100 × 1.104 gives 110.4, even though the screen now matches the factor-1 phone.
    EXPECT_DOUBLE_EQ(scale.scaledValue(100), 110.4);
}

TEST_F(ScreenScaleTest, DesignWidthPhoneKeepsDesignSizes) {
    setDevice({{"idiom", "phone"}, {"screen", {{"width", 375}, {"height", 812}}}});
    // The second call is served from the "320.00" entry and still returns the unscaled 320.
    EXPECT_EQ(ScreenScale::scaled(320), 320);
    EXPECT_EQ(ScreenScale::scaled(320), 320);
    EXPECT_EQ(ScreenScale::sharedScale().sizes.at("320.00"), 320.0f);
}

}  // namespace
}  // namespace corvane::testing
