/*
 * Checks view-controller lifecycle in the simulated UIKit: navigation push and pop, modal
 * presentation, alerts and layout. A journaling controller writes each load and appearance
 * callback, in order, into a vector the test owns. The tests compare that vector whole after each
 * step. Animated transitions report their "did" calls only after driver::settle runs the clock,
 * while non-animated ones report them at once. Presentation completions, alert handlers and layout
 * passes all finish on the run loop.
 */
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/safari_view_controller.h"
#include "uikit_fixture.h"

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace uikit;

// Writes every lifecycle call into a shared journal.
class JournalController : public ViewController {
  public:
    // Holds the journal by reference, so the vector must outlive the controller; the name starts
    // each entry.
    JournalController(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    void viewDidLoad() override {
        // Records the navigation stack depth at load time, or 0 outside a navigation controller.
        // This shows whether the controller was already on the stack when its view loaded.
        journal_.push_back(
            name_ + " load nav=" +
            std::to_string(navigationController() ? navigationController()->viewControllers().size() : 0));
    }
    void viewWillAppear(bool animated) override {
        journal_.push_back(name_ + " will appear" + (animated ? " animated" : ""));
    }
    void viewDidAppear(bool) override { journal_.push_back(name_ + " did appear"); }
    void viewWillDisappear(bool) override { journal_.push_back(name_ + " will disappear"); }
    void viewDidDisappear(bool) override { journal_.push_back(name_ + " did disappear"); }
    // Layout passes are counted rather than journaled, so the journal comparisons do not depend on
    // how many layouts run.
    void viewDidLayoutSubviews() override { ++layouts; }
    int layouts = 0;

  private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class ControllerTest : public UIKitTest {
  protected:
    // Shared by every JournalController in a test. Tests clear it between steps so that each
    // comparison sees only the new calls.
    std::vector<std::string> journal;
};

TEST_F(ControllerTest, PushAndPopDriveAppearanceAndLoadWithTheStackInPlace) {
    auto first = std::make_shared<JournalController>("A", journal);
    auto nav = NavigationController::create(first);
    nav->navigationBar()->setTintColor(Color::whiteColor());
    auto host = root;
    host->addChildViewController(nav);
    nav->view()->setFrame({0, 0, 320, 320});
    host->view()->addSubview(nav->view());
    // Adding the navigation view to the host loads and shows A while the stack holds one
    // controller.
    EXPECT_EQ(journal, (std::vector<std::string>{"A load nav=1", "A will appear", "A did appear"}));
    EXPECT_EQ(first->navigationController(), nav);

    journal.clear();
    auto second = std::make_shared<JournalController>("B", journal);
    nav->pushViewController(second, true);
    // B loads with both controllers already on the stack (nav=2). Only B's will-appear carries the
    // animated flag passed to the push.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"B load nav=2", "A will disappear", "B will appear animated"}));
    journal.clear();
    driver::settle();
    EXPECT_EQ(journal, (std::vector<std::string>{"A did disappear", "B did appear"}));
    // Below the 44-point bar, B gets the remaining 320 − 44 = 276 points, and A's view leaves the
    // hierarchy.
    EXPECT_EQ(second->view()->frame(), (Rect{0, 44, 320, 276}));
    EXPECT_FALSE(first->view()->superview());
    EXPECT_FALSE(nav->navigationBar()->backButton()->isHidden());

    nav->setNavigationBarHidden(true, false);
    driver::settle();
    // With the bar hidden, the view takes the full 320 × 320.
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 320, 320}));
    EXPECT_GT(second->layouts, 0);

    journal.clear();
    // A non-animated pop runs all four callbacks at once, with B's disappearance before A's
    // appearance.
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    EXPECT_EQ(journal, (std::vector<std::string>{"B will disappear", "B did disappear", "A will appear",
                                                 "A did appear"}));
    // The root controller is not popped, so the call returns nullptr and the stack keeps A.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
    EXPECT_EQ(second->parentViewController(), nullptr);
}

TEST_F(ControllerTest, ModalPresentationCoversTheWindowAndDismissalRunsTheCompletion) {
    auto page = std::make_shared<SafariViewController>("https://pay.example.com/order?id=7");
    bool presented = false;
    // The completion runs only after settle finishes the animated presentation.
    root->presentViewController(page, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    driver::settle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(root->presentedViewController(), page);
    EXPECT_EQ(page->presentingViewController(), root);
    // The presented page fills the window bounds, and its address is recorded as shown.
    EXPECT_EQ(page->view()->frame(), window->bounds());
    EXPECT_EQ(SafariViewController::shownURLs().back(), "https://pay.example.com/order?id=7");

    // A second presentation on a busy presenter is refused, as on the device.
    auto other = std::make_shared<ViewController>();
    root->presentViewController(other, false);
    EXPECT_EQ(root->presentedViewController(), page);

    bool finished = false;
    page->didFinish = [&] { finished = true; };
    // Tapping Done dismisses the page and calls didFinish. After settle the page is out of the
    // window and no longer presented.
    EXPECT_TRUE(driver::tapButton("Done"));
    driver::settle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(page->view()->window());
    EXPECT_FALSE(page->isVisible());
}

TEST_F(ControllerTest, AlertActionRunsAfterTheAlertIsGone) {
    AttributedString message("You will lose this guest account.");
    // Range {9, 4} covers the four letters of "lose", the text later found in red.
    ASSERT_TRUE(message.addAttributes({9, 4}, {Color::redColor(), {}, {}, false, {}}));
    // Starting at 30 and running 10 goes beyond the 33-character message, so the call fails and
    // the string keeps only its first red range.
    EXPECT_FALSE(message.addAttributes({30, 10}, {Color::redColor(), {}, {}, false, {}}));  // past the end
    auto alert = AlertController::create("Switch", "");
    alert->setAttributedMessage(message);
    std::vector<std::string> tapped;
    bool alertGoneWhenHandled = false;
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel,
                                         [&](AlertAction& a) { tapped.push_back(a.title()); }));
    alert->addAction(AlertAction::create("Continue", AlertActionStyle::Destructive, [&](AlertAction& a) {
        tapped.push_back(a.title());
        // Records whether the alert was already dismissed when this handler ran.
        alertGoneWhenHandled = root->presentedViewController() == nullptr;
    }));
    root->presentViewController(alert, true);
    driver::settle();

    ASSERT_EQ(driver::visibleAlert(), alert);
    ASSERT_NE(driver::findText("You will lose this guest account."), nullptr);
    EXPECT_EQ(message.substring(message.rangesWithColor(Color::redColor()).at(0)), "lose");
    EXPECT_TRUE(driver::tapAlertAction("Continue"));
    // After the first tap the alert takes no more actions, so Cancel's handler never runs.
    EXPECT_FALSE(driver::tapAlertAction("Cancel"));  // one tap per alert
    driver::settle();
    EXPECT_EQ(tapped, std::vector<std::string>{"Continue"});
    EXPECT_TRUE(alertGoneWhenHandled);
}

TEST_F(ControllerTest, LayoutPassRunsOnTheRunLoopAndAutoresizingFollowsTheWindow) {
    auto c = std::make_shared<JournalController>("C", journal);
    auto child = std::make_shared<View>(Rect{10, 10, 100, 100});
    child->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    c->view()->addSubview(child);
    // Setting the root controller does not lay out at once; a single run-loop pass raises the
    // layout count.
    window->setRootViewController(c);
    const int before = c->layouts;
    platform::RunLoop::main().runOnce();
    EXPECT_GT(c->layouts, before);

    const Rect old = window->frame();
    // Growing the window by 40 × 20 widens the root view by 40.
    window->setFrame({0, 0, old.width() + 40, old.height() + 20});
    EXPECT_EQ(c->view()->frame().width(), old.width() + 40);
    // The flexible width grows 100 to 140. The flexible top margin takes the 20 extra height,
    // moving y from 10 to 30 and keeping the bottom margin.
    EXPECT_EQ(child->frame(), (Rect{10, 30, 140, 100}));
}

}  // namespace
}  // namespace corvane::testing
