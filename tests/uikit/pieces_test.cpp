/*
 * Tests three UIKit pieces through the harness. Image sizes itself from PNG or JPEG bytes divided
 * by a scale. ToastView slides in, stays its duration, slides out or goes early on an upward
 * swipe, and records what it showed. ProgressHUD shows a status without taking touches from the
 * screen below.
 */
#include "platform/uikit/image.h"
#include "platform/uikit/progress_hud.h"
#include "platform/uikit/toast_view.h"
#include "uikit_fixture.h"

namespace corvane::testing {
namespace {

using namespace uikit;

// Builds the 16 bytes a PNG starts with, then width and height as four big-endian bytes each (96
// gives 0, 0, 0, 0x60), then nine zero bytes for the rest of the chunk.
platform::Bytes pngHeader(std::uint32_t w, std::uint32_t h) {
    platform::Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    for (int i = 0; i < 5 + 4; ++i) b.push_back(0);  // depth, colour type, methods, CRC
    return b;
}

TEST(ImageTest, SizeComesFromThePngHeaderAndTheScale) {
    // Scale 3 turns 96 x 150 pixels into 32 x 50 points, while pixelWidth keeps the unscaled 96.
    auto image = Image::withData(pngHeader(96, 150), 3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 96);
    EXPECT_EQ(image->size(), (Size{32, 50}));
    EXPECT_TRUE(image->isPNG());

    auto truncated = pngHeader(96, 150);
    // Twenty bytes keep the width but cut off the height, so no image is made.
    truncated.resize(20);
    EXPECT_EQ(Image::withData(truncated), nullptr);
    // A header of another format, and a PNG whose width is zero, are refused as well.
    EXPECT_EQ(Image::withData({'G', 'I', 'F', '8', '9', 'a'}), nullptr);
    EXPECT_EQ(Image::withData(pngHeader(0, 10)), nullptr);
    // The call passes no scale, and the expected size is 30 wide by 40 high.
    const platform::Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 40, 0, 30, 3};
    ASSERT_NE(Image::withData(jpeg), nullptr);
    EXPECT_EQ(Image::withData(jpeg)->size(), (Size{30, 40}));
    EXPECT_TRUE(Image::empty()->isEmpty());
    EXPECT_EQ(Image::empty()->size(), (Size{0, 0}));
}

class PiecesTest : public UIKitTest {};

TEST_F(PiecesTest, ToastSlidesInStaysItsDurationAndGoes) {
    auto toast = ToastView::create("提示", "Login succeeded");
    toast->style = ToastStyle::Success;
    toast->duration = 2;
    toast->show();
    toast.reset();  // a shown toast keeps itself

    ASSERT_EQ(ToastView::visibleToasts().size(), 1u);
    const auto shown = ToastView::visibleToasts().front();
    EXPECT_EQ(shown->backgroundColor(), ToastView::styleColor(ToastStyle::Success));
    EXPECT_NE(driver::findText("Login succeeded"), nullptr);
    EXPECT_LT(shown->window()->presentationFrame().y(),
              shown->window()->frame().y());  // sliding in from above
    // Slide-in plus 1.9 s is 0.1 s short of the end of the toast's 2 s stay, so it must still be
    // listed.
    runFor(platform::seconds(ToastView::kSlideDuration + 1.9));
    EXPECT_EQ(ToastView::visibleToasts().size(), 1u);
    runFor(platform::seconds(0.1 + ToastView::kSlideDuration +
                             0.01));  // the hide starts at 2.3 s and takes 0.3 s
    EXPECT_TRUE(ToastView::visibleToasts().empty());
    EXPECT_EQ(driver::findText("Login succeeded"), nullptr);

    // shownToasts keeps a record after the view is gone; position was never set here, so Top is
    // what the record holds.
    const auto& record = ToastView::shownToasts().back();
    EXPECT_EQ(record.title, "提示");
    EXPECT_EQ(record.style, ToastStyle::Success);
    EXPECT_EQ(record.position, ToastPosition::Top);
}

TEST_F(PiecesTest, SwipingUpDismissesAToastEarly) {
    auto toast = ToastView::create("", "only a message");
    toast->show();
    driver::settle();
    const Rect f = toast->frameInWindow();
    const Rect w = toast->window()->frame();
    // The toast's frame is relative to its window, so the window's origin is added; the swipe then
    // moves 40 points up from the toast's centre.
    Application::shared().swipeAt({w.x() + f.midX(), w.y() + f.midY()}, 0, -40);
    driver::settle();
    EXPECT_FALSE(toast->isShowing());
    EXPECT_TRUE(ToastView::visibleToasts().empty());
}

TEST_F(PiecesTest, HudShowsOverTheScreenWithoutBlockingIt) {
    EXPECT_FALSE(ProgressHUD::isVisible());
    ProgressHUD::showWithStatus("Loading");
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::status(), "Loading");
    EXPECT_NE(driver::findText("Loading"), nullptr);
    // Away from the square the game still gets its touches.
    EXPECT_EQ(Application::shared().tapAt({5, 5}), root->view());
    ProgressHUD::dismiss();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(driver::findText("Loading"), nullptr);
}

}  // namespace
}  // namespace corvane::testing
