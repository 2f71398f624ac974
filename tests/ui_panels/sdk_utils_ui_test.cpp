/*
 * Checks the SDKUtils loading banner and its gradient helper. The banner is a status-bar-level
 * window that covers the screen with half-transparent black and shows a button with the given
 * text. From system version 13 it also shows an animating spinner. A timed banner hides after its
 * seconds plus one more. Showing a new banner replaces the old one, but the old banner's pending
 * hide still fires and removes the new one.
 */
#include "panels_fixture.h"
#include "platform/uikit/layer.h"
#include "platform/uikit/table_view.h"
#include "sdk/ui/sdk_utils.h"

namespace corvane::testing {
namespace {

class SDKUtilsUITest : public PanelsTest {};

TEST_F(SDKUtilsUITest, TimedBannerStaysItsSecondsPlusTheOneSecondHide) {
    setDevice({{"systemVersion", "16.4"}});
    SDKUtils::showLoadingBannerFor("Purchasing", 1);
    auto banner = SDKUtils::loadingBannerWindow();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->windowLevel(), uikit::WindowLevelStatusBar);
    EXPECT_EQ(banner->frame(), uikit::Screen::mainBounds());
    EXPECT_EQ(banner->backgroundColor(), uikit::Color::black().withAlpha(0.5));
    EXPECT_NE(uikit::driver::findButton("Purchasing"), nullptr);
    auto spinner = uikit::driver::findViewOfType<uikit::ActivityIndicatorView>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    const double textWidth = uikit::measureText("Purchasing", uikit::Font::systemFont(13)).width;
    // The spinner sits left of centre: its x is half of what remains after taking twice the text
    // width, measured in 13-point system font, from the banner width.
    EXPECT_EQ(spinner->center().x, (banner->frame().width() - 2 * textWidth) / 2);
    // Drops the test's own reference, so the later checks show that the window leaves once the
    // code holding it releases it.
    banner.reset();

    // With 1 second requested, the banner is still up at 1.99 s and gone by 2.01 s, one second
    // after the requested time.
    runFor(platform::seconds(1.99));
    EXPECT_NE(SDKUtils::loadingBannerWindow(), nullptr);
    runFor(platform::seconds(0.02));
    EXPECT_EQ(SDKUtils::loadingBannerWindow(), nullptr);
    EXPECT_EQ(uikit::driver::findButton("Purchasing"), nullptr);  // the released window left the screen
}

TEST_F(SDKUtilsUITest, ANewBannerReplacesTheOldOneAndTheOldPendingHideRemovesIt) {
    setDevice({{"systemVersion", "12.4"}});
    SDKUtils::showLoadingBannerFor("first", 1);
    runFor(platform::seconds(0.5));
    SDKUtils::showLoadingBanner("second");
    EXPECT_EQ(uikit::driver::findButton("first"), nullptr);
    EXPECT_NE(uikit::driver::findButton("second"), nullptr);
    EXPECT_EQ(uikit::driver::findViewOfType<uikit::ActivityIndicatorView>(),
              nullptr);  // no spinner before 13
    // By 2.1 s the first banner's hide, due at 2 s, has fired and taken down the second banner,
    // which had no timer of its own.
    runFor(platform::seconds(1.6));
    EXPECT_EQ(SDKUtils::loadingBannerWindow(), nullptr);
    SDKUtils::hideLoadingBanner();  // nothing up: no effect
    runFor(platform::seconds(2));
    EXPECT_EQ(SDKUtils::loadingBannerWindow(), nullptr);
}

TEST(SDKUtilsGradient, LeftToRightOverTheGivenSize) {
    const std::vector<uikit::Color> colors = {uikit::Color::rgb255(62, 220, 173),
                                              uikit::Color::rgb255(56, 211, 236)};
    auto layer = SDKUtils::gradientLayer(colors, {300, 45});
    EXPECT_EQ(layer->colors, colors);
    // Locations 0 and 1, with start (0,0) and end (1,0), run the two colours from the left edge to
    // the right edge of a frame set to the given size.
    EXPECT_EQ(layer->locations, (std::vector<double>{0, 1}));
    EXPECT_EQ(layer->startPoint, (uikit::Point{0, 0}));
    EXPECT_EQ(layer->endPoint, (uikit::Point{1, 0}));
    EXPECT_EQ(layer->frame, (uikit::Rect{0, 0, 300, 45}));
}

}  // namespace
}  // namespace corvane::testing
