/*
 * Drives PopupPresenter's single shared installation over the game window. showPanel puts a dimmed
 * mask button over the host controller's view, centres a rounded container on it and places a
 * navigation stack holding the panel inside, then springs the container in from above. Only one
 * panel is installed at a time; a later show is dropped. dismissAnimated fades everything out,
 * releases the stack and runs its handler once afterwards, or at once when nothing is installed or
 * no animation is asked for. Exclusive touch is on while a panel is installed, and stays on
 * afterwards if the game had set it itself. Tests advance the clock with settle or runFor to see
 * animation states along the way.
 */
#include "sdk/ui/popup_presenter.h"
#include "panels_fixture.h"
#include "platform/uikit/animation.h"
#include "sdk/ui/panel_view_controller.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/web_page_view_controller.h"

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using uikit::Rect;

// Fills the base panel's title label once the base has built its views, so tests can find each
// panel on screen by its text.
class TitledPanel : public PanelViewController {
  public:
    explicit TitledPanel(std::string title) : title_(std::move(title)) {}
    void setupViews() override {
        PanelViewController::setupViews();
        titleLabel()->setText(title_);
    }

  private:
    std::string title_;
};

class PopupPresenterTest : public PanelsTest {
  protected:
    // The presenter is the shared instance, so whatever a show installs stays in place until a
    // dismissal in the same test removes it.
    PopupPresenter& presenter = PopupPresenter::sharedManager();

    // Runs the spring and fade to the end with settle before returning, so the panel is fully in
    // place.
    std::shared_ptr<TitledPanel> show(const std::string& title, bool backgroundTap) {
        auto panel = std::make_shared<TitledPanel>(title);
        PopupPresenter::showPanel(panel, backgroundTap);
        uikit::driver::settle();
        return panel;
    }

    // A point on the dimmed background, outside the panel's square.
    bool tapBackground() { return uikit::Application::shared().tapAt({5, 5}) == presenter.maskButton; }
};

TEST_F(PopupPresenterTest, ShowBuildsMaskAndCentredContainerWithASpringFromAbove) {
    // Exclusive touch starts off, so the test can see showPanel turn it on.
    ASSERT_FALSE(uikit::View::appearanceExclusiveTouch());
    auto panel = std::make_shared<TitledPanel>("Login");
    // No settle follows, so the checks below see the state at the start of the animations.
    PopupPresenter::showPanel(panel, false);

    ASSERT_TRUE(presenter.isPanelInstalled());
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());
    EXPECT_TRUE(presenter.isChangeExclusiveTouch);
    // Passing false for background taps leaves isBackgourndUserInteractionEnabled off.
    EXPECT_FALSE(presenter.isBackgourndUserInteractionEnabled);

    const auto& mask = *presenter.maskButton;
    EXPECT_EQ(mask.superview(), host->view());
    EXPECT_EQ(mask.frame(), host->view()->bounds());
    EXPECT_EQ(mask.backgroundColor(), uikit::Color::black().withAlpha(0.4));
    EXPECT_EQ(mask.presentationAlpha(), 0);  // fades in from nothing

    // The container is a square of side scaled(320), centred in the window's bounds. For example,
    // with a side of 320 on a 390 by 844 screen the origin is (35, 262).
    const double side = ScreenScale::scaled(320);
    const Rect screen = window->bounds();
    const Rect centred{(screen.width() - side) / 2, (screen.height() - side) / 2, side, side};
    const auto& container = *presenter.containerView;
    EXPECT_EQ(container.superview(), presenter.maskButton);
    // The presenter's scaled(320) was the first (double) one; this test reads the cached float: equal to
    // 1e-4.
    EXPECT_TRUE(uikit::nearlyEqual(container.frame(), centred));
    // The spring starts from 50 points above the final place.
    EXPECT_NEAR(container.presentationFrame().y(), centred.y() - 50, 1e-3);
    EXPECT_EQ(container.layer().cornerRadius, 14);
    EXPECT_TRUE(container.clipsToBounds());
    EXPECT_EQ(container.backgroundColor(), uikit::Color::clear());

    ASSERT_NE(presenter.rootNav, nullptr);
    EXPECT_EQ(presenter.rootNav->viewControllers(), std::vector<uikit::ViewControllerRef>{panel});
    EXPECT_EQ(presenter.rootNav->parentViewController(), host);
    // The navigation view fills the container from its own origin.
    EXPECT_TRUE(uikit::nearlyEqual(presenter.rootNav->view()->frame(), Rect{0, 0, side, side}));
    EXPECT_EQ(presenter.rootNav->navigationBar()->tintColor(), uikit::Color::whiteColor());
    EXPECT_TRUE(presenter.rootNav->isNavigationBarHidden());  // the panel hides it

    // The spring is the most recently recorded animation.
    const auto& spring = uikit::animationLog().back();
    EXPECT_EQ(spring.spec.duration, 0.25);
    EXPECT_EQ(spring.spec.delay, 0);
    EXPECT_EQ(spring.spec.springDamping, 0.6);
    EXPECT_EQ(spring.spec.initialSpringVelocity, 0.2);

    uikit::driver::settle();
    // After settle, the mask is fully shown and the container rests centred.
    EXPECT_EQ(mask.presentationAlpha(), 1);
    EXPECT_TRUE(uikit::nearlyEqual(container.presentationFrame(), centred));
    EXPECT_NE(uikit::driver::findText("Login"), nullptr);
}

// A second show is dropped and changes nothing, whichever background-tap setting either asked for.
TEST_F(PopupPresenterTest, ASecondShowIsDroppedAndChangesNothing) {
    // Each round flips which show asks for background taps, so both orders are covered. The round
    // ends with a non-animated dismissal, so the next one starts with nothing installed.
    for (bool firstCloses : {false, true}) {
        SCOPED_TRACE(firstCloses);
        auto first = show("First", firstCloses);
        auto second = show("Second", !firstCloses);
        EXPECT_EQ(presenter.rootNav->viewControllers(), std::vector<uikit::ViewControllerRef>{first});
        EXPECT_EQ(uikit::driver::findText("Second"), nullptr);
        // The dropped panel's view is never even loaded.
        EXPECT_FALSE(second->isViewLoaded());

        // The first panel answers a background tap as it was shown to.
        EXPECT_TRUE(tapBackground());
        uikit::driver::settle();
        // A first panel shown with true closes on the tap; one shown with false stays.
        EXPECT_EQ(presenter.isPanelInstalled(), !firstCloses);
        EXPECT_EQ(uikit::driver::findText("First") != nullptr, !firstCloses);
        PopupPresenter::dismissAnimated(false, nullptr);
    }
}

TEST_F(PopupPresenterTest, BackgroundTapOnAPanelShownWithoutItDoesNothing) {
    show("Notice", false);
    EXPECT_TRUE(tapBackground());
    uikit::driver::settle();
    EXPECT_TRUE(presenter.isPanelInstalled());
    EXPECT_NE(uikit::driver::findText("Notice"), nullptr);

    // A tap on the panel itself never reaches the mask.
    EXPECT_NE(uikit::Application::shared().tapAt(window->bounds().center()), presenter.maskButton);
    EXPECT_TRUE(presenter.isPanelInstalled());
}

TEST_F(PopupPresenterTest, HandlerRunsOnceWithNothingInstalled) {
    int runs = 0;
    PopupPresenter::dismissAnimated(true, [&] { ++runs; });
    // With nothing installed, the handler runs during the call, and the settle that follows does
    // not run it again.
    EXPECT_EQ(runs, 1);  // at once
    uikit::driver::settle();
    EXPECT_EQ(runs, 1);
}

TEST_F(PopupPresenterTest, HandlerRunsOnceAfterTheViewsAreGone) {
    auto panel = show("Center", true);
    std::vector<std::string> runs;
    PopupPresenter::dismissAnimated(true, [&] {
        // Records whether the presenter or a window still holds the panel when the handler runs.
        const bool installed = presenter.isPanelInstalled() || panel->view()->window() != nullptr;
        runs.push_back(installed ? "views up" : "views gone");
    });
    EXPECT_TRUE(runs.empty());
    // Two tenths of a second in, the mask is partly faded, so the fade lasts longer than that.
    runFor(platform::seconds(0.2));
    EXPECT_GT(presenter.maskButton->presentationAlpha(), 0);
    EXPECT_LT(presenter.maskButton->presentationAlpha(), 1);
    uikit::driver::settle();
    EXPECT_EQ(runs, (std::vector<std::string>{"views gone"}));
    // After the fade, the presenter has cleared both rootNav and containerView.
    EXPECT_EQ(presenter.rootNav, nullptr);
    EXPECT_EQ(presenter.containerView, nullptr);
    EXPECT_TRUE(host->childViewControllers().empty());  // the stack is released with the panels

    // Without animation the one run happens at once.
    show("Again", true);
    runs.clear();
    PopupPresenter::dismissAnimated(
        false, [&] { runs.push_back(presenter.isPanelInstalled() ? "views up" : "views gone"); });
    EXPECT_EQ(runs, (std::vector<std::string>{"views gone"}));
}

TEST_F(PopupPresenterTest, ADismissalDuringAFadeOnlyReplacesTheHandler) {
    show("Login", false);
    std::vector<std::string> runs;
    PopupPresenter::dismissAnimated(true, [&] { runs.push_back("first"); });
    runFor(platform::seconds(0.1));
    // Arriving 0.1 s into the fade, this dismissal starts no new fade. It only replaces the
    // handler, so "first" never runs.
    PopupPresenter::dismissAnimated(true, [&] { runs.push_back("second"); });
    // The animation count taken before settle proves that no second fade was recorded.
    const std::size_t animations = uikit::animationLog().size();
    uikit::driver::settle();
    EXPECT_EQ(uikit::animationLog().size(), animations);  // no second fade
    EXPECT_EQ(runs, (std::vector<std::string>{"second"}));
    EXPECT_FALSE(presenter.isPanelInstalled());
}

TEST_F(PopupPresenterTest, APanelShownFromTheHandlerReplacesTheInstalledOne) {
    show("Login", true);
    auto notice = std::make_shared<TitledPanel>("Notice");
    int shows = 0;
    PopupPresenter::dismissAnimated(true, [&] {
        ++shows;
        // The handler runs after the old views are gone, so this show installs a new panel instead
        // of being dropped.
        PopupPresenter::showPanel(notice, false);
    });
    uikit::driver::settle();
    EXPECT_EQ(shows, 1);
    ASSERT_TRUE(presenter.isPanelInstalled());
    EXPECT_EQ(presenter.rootNav->viewControllers().front(), notice);
    EXPECT_EQ(uikit::driver::findText("Login"), nullptr);
    EXPECT_NE(uikit::driver::findText("Notice"), nullptr);
    // The new panel's own false setting applies, not the old panel's true.
    EXPECT_FALSE(presenter.isBackgourndUserInteractionEnabled);
    // Exclusive touch stays on for the new panel, and goes off with it.
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());

    // The handler ran; a later background dismissal does not run it again.
    presenter.isBackgourndUserInteractionEnabled = true;
    EXPECT_TRUE(tapBackground());
    uikit::driver::settle();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(presenter.isPanelInstalled());
    EXPECT_FALSE(uikit::View::appearanceExclusiveTouch());
}

TEST_F(PopupPresenterTest, ExclusiveTouchIsOnExactlyWhileAPanelIsInstalled) {
    // Without a key window nothing is installed, and exclusive touch stays off.
    window->setHidden(true);
    PopupPresenter::showPanel(std::make_shared<TitledPanel>("Nowhere"), true);
    EXPECT_FALSE(presenter.isPanelInstalled());
    EXPECT_FALSE(uikit::View::appearanceExclusiveTouch());
    // Making the window key again lets the shows below install.
    window->makeKeyAndVisible();
    uikit::driver::settle();

    show("One", true);
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());
    // A dropped second show changes nothing about it.
    show("Dropped", true);
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());
    PopupPresenter::dismissAnimated(true, nullptr);
    // Exclusive touch stays on through the fade and goes off only once the views are removed.
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());  // still installed while it fades
    uikit::driver::settle();
    EXPECT_FALSE(uikit::View::appearanceExclusiveTouch());

    // A game that switched it on itself keeps it after the panel.
    uikit::View::setAppearanceExclusiveTouch(true);
    show("Two", true);
    PopupPresenter::dismissAnimated(false, nullptr);
    EXPECT_TRUE(uikit::View::appearanceExclusiveTouch());
}

// A root panel has no back button, and its title sits scaled(30) from the header's left, centred
// on the header's height of scaled(52).
TEST_F(PopupPresenterTest, OnlyAPushedPanelHasABackButtonAndItPops) {
    auto first = show("Center", true);
    EXPECT_FALSE(first->showsBackButton());
    EXPECT_EQ(first->backButtonIfCreated(), nullptr);
    const double s30 = ScreenScale::scaled(30);
    EXPECT_NEAR(first->titleLabel()->frame().x(), s30, 1e-4);
    EXPECT_NEAR(first->titleLabel()->frame().midY(), first->headerView()->frame().midY(), 1e-9);
    EXPECT_NEAR(first->headerView()->frame().height(), ScreenScale::scaled(52), 1e-4);

    // goBack on the root leaves the stack at one panel.
    first->goBack();  // nothing beneath the root
    EXPECT_EQ(presenter.rootNav->viewControllers().size(), 1u);

    auto bind = std::make_shared<TitledPanel>("Bind");
    presenter.rootNav->pushViewController(bind, true);
    uikit::driver::settle();
    ASSERT_TRUE(bind->showsBackButton());
    const auto& back = *bind->backButton();
    EXPECT_EQ(back.superview(), bind->headerView());
    const double s16 = ScreenScale::scaled(16);
    EXPECT_TRUE(uikit::nearlyEqual(back.frame(), Rect{s16, s16, 16, 25}));
    // The title moves right of the 16-point-wide back button by scaled(15). At a scale of 1, that
    // puts its x at 16 + 16 + 15 = 47.
    EXPECT_NEAR(bind->titleLabel()->frame().x(), s16 + 16 + ScreenScale::scaled(15), 1e-4);
    EXPECT_NEAR(bind->titleLabel()->frame().midY(), back.frame().midY(), 1e-9);

    // Tapping the back button pops to the root panel.
    EXPECT_TRUE(uikit::driver::tap(back));
    uikit::driver::settle();
    EXPECT_EQ(presenter.rootNav->viewControllers(), std::vector<uikit::ViewControllerRef>{first});
    EXPECT_NE(uikit::driver::findText("Center"), nullptr);
}

// The web page stays portrait, hides the status bar and shows its address in a
// SafariViewController, whose shown addresses the harness records.
TEST_F(PopupPresenterTest, WebPageIsPortraitOnlyAndRecordsItsAddress) {
    auto page = std::make_shared<WebPageViewController>("https://pay.example.com/web?order=42");
    EXPECT_FALSE(page->shouldAutorotate());
    EXPECT_EQ(page->supportedInterfaceOrientations(), uikit::InterfaceOrientationMaskPortrait);
    EXPECT_EQ(page->preferredInterfaceOrientationForPresentation(), uikit::InterfaceOrientation::Portrait);
    EXPECT_TRUE(page->prefersStatusBarHidden());
    host->presentViewController(page, true);
    uikit::driver::settle();
    EXPECT_EQ(uikit::driver::topPresentedController(), page);
    EXPECT_EQ(uikit::SafariViewController::shownURLs().back(), "https://pay.example.com/web?order=42");
    // Dismissing the page leaves the host presenting nothing.
    page->dismissViewControllerAnimated(true);
    uikit::driver::settle();
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace corvane::testing
