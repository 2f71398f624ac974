// A panel as the player sees it: drawn, with its title where the title label is.
#include "render_fixture.h"
#include "sdk/ui/panel_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <set>

namespace corvane::testing {
namespace {

using uikit::render::Picture;
using uikit::render::Pixel;

class TitledPanel : public PanelViewController {
  public:
    void setupViews() override {
        PanelViewController::setupViews();
        titleLabel()->setText("Choose how to log in");
    }
};

class PanelPictureTest : public RenderTest {};

TEST_F(PanelPictureTest, PanelIsDrawnWithItsTitleInsideTheTitleLabel) {
    auto panel = std::make_shared<TitledPanel>();
    PopupPresenter::showPanel(panel, false);
    uikit::driver::settle();
    constexpr double kScale = 3;
    const Picture shown = uikit::render::renderScreen(kScale);
    ASSERT_EQ(shown.width(), 1242);
    ASSERT_EQ(shown.height(), 2688);

    // Not blank: the dimmed game, the panel's picture and the title give many colours.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < shown.height(); y += 7) {
        for (int x = 0; x < shown.width(); x += 7) {
            const Pixel p = shown.pixel(x, y);
            colours.insert(p.red << 16 | p.green << 8 | p.blue);
        }
    }
    EXPECT_GT(colours.size(), 20u);

    // The title's ink: what changes when only the title label is hidden.
    panel->titleLabel()->setHidden(true);
    const Picture withoutTitle = uikit::render::renderScreen(kScale);
    const auto frame = uikit::render::pixelsOf(panel->titleLabel()->frameInWindow(), kScale);
    int ink = 0;
    int outside = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == withoutTitle.pixel(x, y)) continue;
            ++ink;
            if (!frame.contains(x, y)) ++outside;
        }
    }
    EXPECT_GT(ink, 500) << "the title draws no visible text";
    EXPECT_EQ(outside, 0) << "title pixels outside the label's frame " << frame.x << "," << frame.y << " "
                          << frame.width << "x" << frame.height;
}

TEST_F(PanelPictureTest, DimmedMaskDarkensTheGameBehindThePanel) {
    host->view()->setBackgroundColor(uikit::Color::whiteColor());
    const Pixel before = uikit::render::renderScreen(1).pixel(5, 5);
    PopupPresenter::showPanel(std::make_shared<TitledPanel>(), false);
    uikit::driver::settle();
    const Pixel after = uikit::render::renderScreen(1).pixel(5, 5);
    EXPECT_EQ(before, (Pixel{255, 255, 255, 255}));
    // White under black at alpha 0.4.
    EXPECT_NEAR(after.red, 153, 2);
    EXPECT_EQ(after.red, after.blue);
}

}  // namespace
}  // namespace corvane::testing
