// Single views drawn on their own: colours of text ranges, clipped corners, images and fonts of every
// language.
#include "platform/foundation/app_sandbox.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "render_fixture.h"

#include <fstream>
#include <sstream>

namespace corvane::testing {
namespace {

using uikit::Color;
using uikit::Font;
using uikit::Rect;
using uikit::render::Picture;
using uikit::render::Pixel;

class ViewDrawingTest : public RenderTest {};

TEST_F(ViewDrawingTest, ColouredRangeCountedInUtf16IsDrawnInItsColour) {
    // "游客 😀 " is 6 UTF-16 units (the emoji takes two), so the range {6, 4} is exactly "lose".
    const std::string text = "游客 😀 lose all";
    uikit::TextAttributes black;
    black.foregroundColor = Color::black();
    uikit::TextAttributes red;
    red.foregroundColor = Color::redColor();
    uikit::AttributedString attributed(text, black);
    ASSERT_TRUE(attributed.addAttributes({6, 4}, red));
    uikit::Label label(Rect{0, 0, 260, 40});
    label.setBackgroundColor(Color::whiteColor());
    label.setFont(Font::systemFont(20));
    label.setAttributedText(attributed);

    const Picture picture = uikit::render::renderView(label, 2);
    auto isRed = [](Pixel p) { return p.red > 180 && p.green < 90 && p.blue < 90; };
    EXPECT_GT(countPixels(picture, isRed), 60);
    // Nothing left of "lose" is red.
    const double prefix = uikit::render::measureWithFonts("游客 😀 ", Font::systemFont(20)).width;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < static_cast<int>(prefix * 2) - 2; ++x) {
            ASSERT_FALSE(isRed(picture.pixel(x, y))) << "red at " << x << "," << y;
        }
    }
}

TEST_F(ViewDrawingTest, CornersAreTransparentOnlyWhenTheViewClips) {
    struct Case {
        bool clips;
        bool cornerTransparent;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        auto box = std::make_shared<uikit::View>(Rect{0, 0, 100, 100});
        box->setBackgroundColor(Color::redColor());
        box->layer().cornerRadius = 24;
        box->setClipsToBounds(c.clips);
        auto fill = std::make_shared<uikit::View>(Rect{0, 0, 100, 100});
        fill->setBackgroundColor(Color::rgb(0, 0, 1));
        box->addSubview(fill);

        const Picture picture = uikit::render::renderView(*box, 2);
        EXPECT_EQ(picture.pixel(1, 1).alpha == 0, c.cornerTransparent) << "clips " << c.clips;
        EXPECT_TRUE(near(picture.pixel(100, 100), 0, 0, 255)) << "clips " << c.clips;
    }
}

TEST_F(ViewDrawingTest, RoundedBackgroundLeavesCornersTransparentAndDrawsTheBorderOnTop) {
    uikit::View box(Rect{0, 0, 80, 40});
    box.setBackgroundColor(Color::whiteColor());
    box.layer().cornerRadius = 12;
    box.layer().borderWidth = 2;
    box.layer().borderColor = Color::rgb255(191, 191, 191);
    const Picture picture = uikit::render::renderView(box, 3);
    EXPECT_EQ(picture.pixel(0, 0).alpha, 0);
    EXPECT_TRUE(near(picture.pixel(120, 2), 191, 191, 191));   // top border, mid-width
    EXPECT_TRUE(near(picture.pixel(120, 60), 255, 255, 255));  // inside
}

TEST_F(ViewDrawingTest, ImageViewShowsTheImagesColourWhereTheContentModePutsIt) {
    // A 40 x 20 orange picture, as PNG bytes.
    uikit::View swatch(Rect{0, 0, 40, 20});
    swatch.setBackgroundColor(Color::rgb255(255, 140, 0));
    const std::string file = home() + "/swatch.png";
    ASSERT_TRUE(uikit::render::renderView(swatch, 1).writePNG(file));
    auto bytes = platform::AppSandbox::readFile(file);
    ASSERT_TRUE(bytes);
    auto image = uikit::Image::withData(platform::Bytes(bytes->begin(), bytes->end()));
    ASSERT_TRUE(image);

    uikit::ImageView view(image);
    view.setFrame({0, 0, 100, 100});
    view.setContentMode(uikit::ContentMode::ScaleAspectFit);  // 100 x 50, centred: bands above and below
    const Picture picture = uikit::render::renderView(view, 1);
    EXPECT_TRUE(near(picture.pixel(50, 50), 255, 140, 0));
    EXPECT_EQ(picture.pixel(50, 10).alpha, 0);
    EXPECT_EQ(picture.pixel(50, 90).alpha, 0);

    view.setContentMode(uikit::ContentMode::ScaleToFill);
    const Picture filled = uikit::render::renderView(view, 1);
    EXPECT_TRUE(near(filled.pixel(50, 10), 255, 140, 0));
}

std::string languageTable() {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/text/LuLanguage.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every text the panels show, in every language, is drawn with real glyphs (no empty boxes), Hangul and Han
// by a CJK font; the first-login title is drawn and visible.
TEST_F(ViewDrawingTest, EveryLanguagesPanelTextsAreDrawnWithRealGlyphs) {
    const auto table = platform::parseJSON(languageTable());
    ASSERT_TRUE(table && table->is_object());
    const Font titleFont = Font::boldSystemFont(21);
    const char* const keys[] = {
        "请选择登录方式", "游客",         "账号绑定",     "切换文字",     "绑定文字",     "联系文字",
        "官方社区",       "邮箱文字",     "苹果登录",     "谷歌登录",     "游客登录",     "邮箱已绑",
        "AppleID已绑定",  "Google已绑定", "邮箱登录文字", "邮箱绑定文字", "手机登录文字", "手机绑定文字",
        "输入邮箱",       "输入手机号",   "输入验证码",   "获取验证码",   "后获取",       "确定",
        "点击下载",       "联系客服",     "提示",         "切换丢失提示"};
    for (const char* language : {"en", "ko", "zh-Hans", "zh-Hant"}) {
        for (const char* key : keys) {
            const auto text = platform::nonEmptyText(platform::path(*table, {language, key}));
            ASSERT_TRUE(text) << language << ": " << key;
            EXPECT_EQ(uikit::render::unknownGlyphCount(*text, titleFont), 0) << language << ": " << *text;
        }
        const auto title = platform::nonEmptyText(platform::path(*table, {language, "请选择登录方式"}));
        const auto families = uikit::render::fontFamiliesUsed(*title, titleFont);
        ASSERT_FALSE(families.empty()) << language;
        if (std::string(language) != "en") {
            EXPECT_NE(families.front().find("CJK"), std::string::npos)
                << language << " drawn with " << families.front();
        }
        uikit::Label label(Rect{0, 0, 320, 40});
        label.setFont(titleFont);
        label.setText(*title);
        const Picture picture = uikit::render::renderView(label, 2);
        EXPECT_GT(countPixels(picture, [](Pixel p) { return p.alpha > 128; }), 200) << language;
    }
    // A text no font covers is counted, so the check above can fail.
    EXPECT_GT(uikit::render::unknownGlyphCount("\U000F0001", titleFont), 0);
}

// A label that wraps is as tall as the lines the drawing fonts break its text into, so its last line shows.
TEST_F(ViewDrawingTest, WrappingLabelIsTallEnoughForEveryLine) {
    uikit::Label label;
    label.setFont(Font::systemFont(13));
    label.setNumberOfLines(0);
    label.setText(
        "연동 없이 계정을 전환하면 데이터가 유실됩니다. 먼저 현재 게스트 계정에 로그인 수단을 연동해 "
        "주세요. 그래도 전환하시겠습니까?");
    const double width = 220;
    const uikit::Size fitted = label.sizeThatFits({width, 0});
    const uikit::Size wrapped = uikit::render::measureWrappedWithFonts(label.text(), label.font(), width);
    EXPECT_GE(fitted.height, wrapped.height);
    EXPECT_GT(wrapped.height, 3 * label.font().pointSize);  // it does wrap
}

TEST_F(ViewDrawingTest, LayoutMeasuresTextWithTheDrawingFonts) {
    // A label sized to fit its text shows all of it: the drawn ink ends inside the fitted width.
    uikit::Label label;
    label.setFont(Font::boldSystemFont(18));
    label.setText("계정 바인딩");
    label.sizeToFit();
    ASSERT_GT(label.frame().width(), 0);
    label.setFrame({0, 0, label.frame().width() + 20, label.frame().height()});
    const Picture picture = uikit::render::renderView(label, 2);
    int rightmost = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y).alpha > 64) rightmost = std::max(rightmost, x);
        }
    }
    EXPECT_GT(rightmost, 0);
    EXPECT_LE(rightmost, static_cast<int>((label.frame().width() - 20) * 2) + 1);
}

}  // namespace
}  // namespace corvane::testing
