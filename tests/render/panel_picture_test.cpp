// A panel as the player sees it: drawn, with its title where the title label is.
#include "platform/foundation/app_sandbox.h"
#include "platform/uikit/navigation_controller.h"
#include "render_fixture.h"
#include "sdk/core/keychain_store.h"
#include "sdk/panels/account_form_view_controller.h"
#include "sdk/panels/panel_entries.h"
#include "sdk/ui/game_popup_view_controller.h"
#include "sdk/ui/launch_popup_controller.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/panel_view_controller.h"
#include "sdk/ui/popup_presenter.h"
#include "support/test_peer.h"

#include <functional>
#include <set>
#include <vector>

namespace corvane::testing {
namespace {

using uikit::render::Picture;
using uikit::render::Pixel;

// A plain panel with a known one-line title, set after the base's own setup, so the pictures below
// have title ink to look for.
class TitledPanel : public PanelViewController {
  public:
    void setupViews() override {
        PanelViewController::setupViews();
        titleLabel()->setText("Choose how to log in");
    }
};

// Tests that compare rendered screens: a part's pixels are found by rendering with and without it.
class PanelPictureTest : public RenderTest {
  protected:
    // Pixels that change when only the title label is hidden: the title's ink, and how much of it lies
    // outside the label's frame.
    struct TitleInk {
        int inside = 0;
        int outside = 0;
    };
    // Renders the screen twice at the same scale, once as shown and once with only the title label
    // hidden, and counts every differing pixel as inside or outside the label's frame.
    static TitleInk titleInk(PanelViewController& panel, double scale) {
        const Picture shown = uikit::render::renderScreen(scale);
        panel.titleLabel()->setHidden(true);
        const Picture withoutTitle = uikit::render::renderScreen(scale);
        // The title is shown again before returning, because cutLabels skips invisible views and
        // would otherwise never check the title label.
        panel.titleLabel()->setHidden(false);
        // The label's frame is in points; pixelsOf turns it into pixels at the pictures' scale, so
        // at scale 2 a 100-point-wide label covers 200 pixels.
        const auto frame = uikit::render::pixelsOf(panel.titleLabel()->frameInWindow(), scale);
        TitleInk ink;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) == withoutTitle.pixel(x, y)) continue;
                ++(frame.contains(x, y) ? ink.inside : ink.outside);
            }
        }
        return ink;
    }

    // One-line labels on screen whose text is wider than the label: the player sees it cut.
    static std::vector<std::string> cutLabels(const uikit::View& root) {
        std::vector<std::string> cut;
        // Held in a std::function so that the lambda can call itself for each child.
        std::function<void(const uikit::View&)> walk = [&](const uikit::View& view) {
            if (!uikit::driver::isVisible(view)) return;
            // Labels that wrap or shrink their font do not cut text on one line, and empty labels
            // have nothing to cut, so only the others are measured.
            if (auto* label = dynamic_cast<const uikit::Label*>(&view);
                label && label->numberOfLines() == 1 && !label->adjustsFontSizeToFitWidth &&
                !label->text().empty()) {
                const double needed = uikit::measureText(label->text(), label->font()).width;
                // Half a point of slack absorbs rounding: against a 120-point frame, a text 120.4
                // points wide passes and one 120.6 points wide is reported.
                if (needed > label->frame().width() + 0.5) cut.push_back(label->text());
            }
            for (const auto& child : view.subviews()) walk(*child);
        };
        walk(root);
        return cut;
    }
};

TEST_F(PanelPictureTest, PanelIsDrawnWithItsTitleInsideTheTitleLabel) {
    auto panel = std::make_shared<TitledPanel>();
    PopupPresenter::showPanel(panel, false);
    uikit::driver::settle();
    // At scale 3 the 414 by 896 point screen is 1242 by 2688 pixels, which the two assertions
    // below check.
    constexpr double kScale = 3;
    const Picture shown = uikit::render::renderScreen(kScale);
    ASSERT_EQ(shown.width(), 1242);
    ASSERT_EQ(shown.height(), 2688);

    // Not blank: the dimmed game, the panel's picture and the title give many colours.
    std::set<std::uint32_t> colours;
    // Sampling every seventh pixel in both directions gives 178 by 384 samples, enough to count
    // colours without visiting every pixel.
    for (int y = 0; y < shown.height(); y += 7) {
        for (int x = 0; x < shown.width(); x += 7) {
            const Pixel p = shown.pixel(x, y);
            // Alpha is dropped, so each colour is its red, green and blue packed into 24 bits.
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
            // A pixel that changed but lies outside the frame means the title drew beyond its
            // label.
            if (!frame.contains(x, y)) ++outside;
        }
    }
    EXPECT_GT(ink, 500) << "the title draws no visible text";
    EXPECT_EQ(outside, 0) << "title pixels outside the label's frame " << frame.x << "," << frame.y << " "
                          << frame.width << "x" << frame.height;
}

// Every kind of panel as the SDK shows it: the title draws inside its label, clear of the header's own
// controls (close button, clock), and no one-line text on the panel is cut.
TEST_F(PanelPictureTest, EveryPanelsTitleStaysInItsLabelClearOfTheHeaderControls) {
    constexpr double kScale = 2;
    // Each case's panel becomes the top controller of the presenter's root navigation, which is
    // where the loop looks for it.
    auto top = [] { return PopupPresenter::sharedManager().rootNav->topViewController(); };
    auto push = [&](const std::shared_ptr<uikit::ViewController>& next) {
        PopupPresenter::sharedManager().rootNav->pushViewController(next, false);
    };
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    // Each case shows one kind of panel from an empty screen; the loop dismisses it before the
    // next case.
    const Case cases[] = {
        {"first login", [] { showFirstLoginPanel({}); }},
        {"user center",
         [] {
             // A user is saved to the keychain before the user center is shown.
             KeychainStore::saveObject(kUserInforKey, platform::Value{{"uid", "20231587"}, {"token", "t"}});
             showUserCenter({}, {});
         }},
        {"bind panel",
         [&] {
             showUserCenter({}, {});
             // The bind choice is pushed over the user center, so it is the panel the loop finds
             // on top.
             auto bind = std::make_shared<LoginChoiceViewController>();
             bind->setType(kEntranceBind);
             push(bind);
         }},
        {"phone bind form",
         [&] {
             showFirstLoginPanel({});
             auto form = std::make_shared<AccountFormViewController>();
             form->entranceType = kEntranceBind;
             form->setType(kLoginTypePhone);
             push(form);
             form->addCloseButton();
         }},
        {"maintenance notice",
         [] {
             // The notice is driven by the config in the keychain, which is saved before
             // showMaintenanceNoticeIfNeeded runs.
             KeychainStore::saveObject(
                 kConfigInforKey,
                 platform::Value{{"mtn", {{"switch", 1}, {"hold", 7530}, {"notice", "Back soon"}}}});
             LaunchPopupController::showMaintenanceNoticeIfNeeded();
         }},
    };
    for (const auto& c : cases) {
        c.show();
        // Settled once to show the panel, and again after the wait so that whatever the clock's
        // tick changed is laid out too.
        uikit::driver::settle();
        runFor(platform::seconds(1.5));  // the notice's clock has ticked
        uikit::driver::settle();
        // A case that leaves something other than a PanelViewController on top stops the whole
        // test here.
        auto panel = std::dynamic_pointer_cast<PanelViewController>(top());
        ASSERT_TRUE(panel) << c.name;

        const TitleInk ink = titleInk(*panel, kScale);
        EXPECT_GT(ink.inside, 200) << c.name << ": the title draws no visible text";
        EXPECT_EQ(ink.outside, 0) << c.name << ": title pixels outside the title label";

        const uikit::Rect title = panel->titleLabel()->frameInWindow();
        // The back button is checked on every panel; the close buttons and the countdown row only
        // on the panel types that have them, and each may be null if never created.
        std::vector<std::shared_ptr<uikit::View>> controls{panel->backButtonIfCreated()};
        if (auto choice = std::dynamic_pointer_cast<LoginChoiceViewController>(panel))
            controls.push_back(choice->closeButtonIfCreated());
        if (auto form = std::dynamic_pointer_cast<AccountFormViewController>(panel))
            controls.push_back(form->closeButtonIfAdded());
        if (auto notice = std::dynamic_pointer_cast<MaintenanceNoticeViewController>(panel))
            controls.push_back(notice->countdownRow());
        for (const auto& control : controls) {
            // A control that is absent or hidden cannot cover the title.
            if (!control || !uikit::driver::isVisible(*control)) continue;
            EXPECT_FALSE(title.intersects(control->frameInWindow()))
                << c.name << ": the title runs under " << control->typeName();
        }
        EXPECT_EQ(cutLabels(*panel->view()), std::vector<std::string>{}) << c.name;

        // Dismissed without animation and settled so the next case starts with no panel left on
        // screen.
        PopupPresenter::dismissAnimated(false, nullptr);
        uikit::driver::settle();
    }
}

// The game popup's icon, fetched from its address, is what the player sees in the icon square: the picture's
// own colour, not the square's yellow background.
TEST_F(PanelPictureTest, GamePopupShowsTheFetchedIconsColour) {
    // A 48 by 48 point square of one colour, rendered at scale 2 into a 96 by 96 pixel PNG that
    // serves as the icon.
    uikit::View swatch(uikit::Rect{0, 0, 48, 48});
    swatch.setBackgroundColor(uikit::Color::rgb255(40, 90, 220));
    const std::string file = home() + "/icon.png";
    ASSERT_TRUE(uikit::render::renderView(swatch, 2).writePNG(file));
    const auto png = platform::AppSandbox::readFile(file);
    ASSERT_TRUE(png);
    TestPeer peer;
    // The peer answers every request with that PNG, whatever the path.
    peer.setHandler([&](const TestPeer::Request&) {
        TestPeer::Answer answer = TestPeer::Answer::httpStatus(200);
        answer.body.assign(png->begin(), png->end());
        answer.contentType = "image/png";
        return answer;
    });
    // The popup's settings live in the user info; its gameicon address points at the peer.
    KeychainStore::saveObject(kUserInforKey, platform::Value{{"uid", "1"},
                                                             {"popup",
                                                              {{"switch", 1},
                                                               {"tip", "A new adventure"},
                                                               {"gamename", "Star Island"},
                                                               {"gameicon", peer.baseUrl() + "/icon.png"},
                                                               {"closebtn", true}}}});
    LaunchPopupController::showGamePopupIfNeeded();
    uikit::driver::settle();
    auto popup =
        std::dynamic_pointer_cast<GamePopupViewController>(PopupPresenter::sharedManager().rootPanel());
    ASSERT_TRUE(popup);
    // The picture is taken only after the fetch is done, or the square would still show its own
    // background.
    ASSERT_TRUE(runUntil([&] { return !popup->isLoadingIcon(); }));
    uikit::driver::settle();

    constexpr double kScale = 2;
    const Picture shown = uikit::render::renderScreen(kScale);
    const auto icon = uikit::render::pixelsOf(popup->iconView()->frameInWindow(), kScale);
    // The centre of the icon's frame, in pixels at the same scale as the picture.
    const Pixel centre = shown.pixel(icon.x + icon.width / 2, icon.y + icon.height / 2);
    EXPECT_TRUE(near(centre, 40, 90, 220))
        << int(centre.red) << "," << int(centre.green) << "," << int(centre.blue);
}

TEST_F(PanelPictureTest, DimmedMaskDarkensTheGameBehindThePanel) {
    // A white game behind the panel makes the mask's darkening measurable.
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
