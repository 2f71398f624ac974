/*
 * Checks touch, text and application events in the simulated UIKit. Taps are hit-tested from the
 * highest visible window down through each parent's coordinates. Hidden, fully transparent,
 * non-interactive and disabled views are passed over, and so are points outside a parent's bounds.
 * Labels let touches through to what lies beneath them. Typed text goes only to the first
 * responder and can be filtered by the field's shouldChangeCharacters. The file also covers driver
 * text lookup, table row selection after scrolling, background and foreground notifications, URL
 * opening, and timers that pause while the app is suspended.
 */
#include "platform/foundation/notification_center.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "uikit_fixture.h"

#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace uikit;

class EventsTest : public UIKitTest {};

// Adds a button to parent whose touch-up-inside action increments taps. The counter is captured by
// reference, so it must outlive the button.
std::shared_ptr<Button> addButton(View& parent, const Rect& frame, const std::string& title, int& taps) {
    auto button = std::make_shared<Button>(frame);
    button->setTitle(title);
    button->addAction(ControlEventTouchUpInside, [&taps](Control&) { ++taps; });
    parent.addSubview(button);
    return button;
}

TEST_F(EventsTest, TapReachesTheButtonUnderThePointThroughNestedFrames) {
    auto panel = std::make_shared<View>(Rect{50, 100, 200, 200});
    root->view()->addSubview(panel);
    int taps = 0;
    auto button = addButton(*panel, {20, 30, 100, 40}, "OK", taps);
    // A label over the button lets the touch through, as labels do.
    auto label = std::make_shared<Label>(Rect{20, 30, 100, 40});
    label->setText("over");
    panel->addSubview(label);

    EXPECT_TRUE(driver::tapButton("OK"));
    EXPECT_EQ(taps, 1);
    // Points are in window coordinates: the panel origin (50,100) plus the button origin (20,30).
    // x = 169.5 still lies inside the 100-wide button.
    EXPECT_EQ(Application::shared().tapAt({50 + 20 + 99.5, 100 + 30 + 1}), button);
    EXPECT_EQ(taps, 2);
    // x = 170 falls exactly on the button's right edge, which counts as outside.
    EXPECT_NE(Application::shared().tapAt({50 + 20 + 100, 100 + 30 + 1}), button);  // far edge is outside
    EXPECT_EQ(taps, 2);
}

// A full-screen button behind content it holds (a panel on a dimmed mask): a touch on the content travels up
// the responder chain through the button without tapping it; only a touch on the button itself does.
TEST_F(EventsTest, AControlTakesOnlyTheTouchesThatHitIt) {
    int taps = 0;
    auto mask = addButton(*root->view(), {0, 0, 300, 300}, "", taps);
    auto content = std::make_shared<View>(Rect{50, 50, 100, 100});
    mask->addSubview(content);
    auto caption = std::make_shared<Label>(Rect{10, 10, 80, 20});
    caption->setText("inert");
    content->addSubview(caption);

    // (70,65) lands on the caption inside content. The label passes it on to content, which takes
    // it, so the mask's action does not run even though content is its subview.
    EXPECT_EQ(Application::shared().tapAt({50 + 20, 50 + 15}), content);  // the label lets it through
    // (100,130) is inside content but below the caption, with the same result.
    EXPECT_EQ(Application::shared().tapAt({50 + 50, 50 + 80}), content);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(mask->isHighlighted());
    // (10,10) is outside content, so the mask itself is hit and its action runs once.
    EXPECT_EQ(Application::shared().tapAt({10, 10}), mask);
    EXPECT_EQ(taps, 1);
}

TEST_F(EventsTest, TextIsFoundAsShownElseByTheAccessibilityLabel) {
    int taps = 0;
    // A menu entry: a button with no title of its own that draws its title in a label and announces it.
    auto entry = addButton(*root->view(), {20, 100, 200, 44}, "", taps);
    auto name = std::make_shared<Label>(Rect{40, 0, 120, 44});
    name->setText("Email");
    entry->addSubview(name);
    entry->setAccessibilityLabel("Email");
    // The button is found through its label text and its accessibility label, and tapping the text
    // runs the button's action.
    EXPECT_EQ(driver::findText("Email"), entry);
    EXPECT_TRUE(driver::tapText("Email"));
    EXPECT_EQ(taps, 1);

    // Text that is shown wins over text that is only announced.
    auto shown = std::make_shared<Label>(Rect{20, 200, 200, 20});
    shown->setText("Email");
    root->view()->addSubview(shown);
    // A visible label with the same text is preferred over an accessibility label.
    EXPECT_EQ(driver::findText("Email"), shown);
    // Neither is found while hidden.
    shown->setHidden(true);
    entry->setHidden(true);
    EXPECT_EQ(driver::findText("Email"), nullptr);
}

TEST_F(EventsTest, ViewsThatDoNotTakeTouchesAsTable) {
    struct Case {
        const char* name;
        std::function<void(View& cover, Button& button)> apply;
        bool buttonTapped;
    };
    // Each case adds a holder with a button at (100,100,80,40), then a full-size cover after it,
    // and taps the button's centre (140,120).
    const std::vector<Case> cases = {
        {"plain cover blocks", [](View&, Button&) {}, false},
        {"hidden cover", [](View& c, Button&) { c.setHidden(true); }, true},
        {"transparent cover", [](View& c, Button&) { c.setAlpha(0); }, true},
        {"cover without interaction", [](View& c, Button&) { c.setUserInteractionEnabled(false); }, true},
        {"disabled button under nothing",
         [](View& c, Button& b) {
             c.setHidden(true);
             b.setEnabled(false);
         },
         false},
        {"button outside a parent's bounds",
         [](View& c, Button& b) {
             c.setHidden(true);
             // Shrinking the holder to 10 × 10 leaves the tapped point outside the button's
             // parent, so the tap misses even with the cover hidden.
             b.superview()->setFrame({0, 0, 10, 10});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<View>(Rect{0, 0, 300, 300});
        root->view()->addSubview(holder);
        int taps = 0;
        auto button = addButton(*holder, {100, 100, 80, 40}, "Go", taps);
        auto cover = std::make_shared<View>(Rect{0, 0, 300, 300});
        root->view()->addSubview(cover);
        c.apply(*cover, *button);
        Application::shared().tapAt({140, 120});
        EXPECT_EQ(taps, c.buttonTapped ? 1 : 0);
        // Removing both views leaves the root view empty for the next case.
        holder->removeFromSuperview();
        cover->removeFromSuperview();
    }
}

TEST_F(EventsTest, HigherWindowTakesTheTouchAndLetsMissesThrough) {
    int low = 0;
    addButton(*root->view(), {0, 0, 200, 200}, "low", low);
    // The status-bar-level banner window sits above the main window and takes touches inside its
    // 100 × 50 frame. (150,150) misses it and reaches the low button.
    auto banner = std::make_shared<Window>(Rect{0, 0, 100, 50});
    banner->setWindowLevel(WindowLevelStatusBar);
    int high = 0;
    addButton(*banner, {0, 0, 100, 50}, "high", high);
    banner->setHidden(false);

    Application::shared().tapAt({10, 10});
    Application::shared().tapAt({150, 150});
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, 1);
    // Showing the banner does not take key status from the main window, though the banner is last
    // in the window list.
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Application::shared().windows().back(), banner);

    banner.reset();  // the application holds windows weakly
    EXPECT_EQ(Application::shared().windows().size(), 1u);
}

TEST_F(EventsTest, TypingGoesIntoTheFocusedFieldAndFocusMoves) {
    auto first = std::make_shared<TextField>(Rect{10, 100, 200, 40});
    auto second = std::make_shared<TextField>(Rect{10, 200, 200, 40});
    first->setPlaceholder("name");
    second->setPlaceholder("code");
    std::vector<std::string> events;
    first->didBeginEditing = [&](TextField&) { events.push_back("first begin"); };
    first->didEndEditing = [&](TextField&) { events.push_back("first end"); };
    second->didBeginEditing = [&](TextField&) { events.push_back("second begin"); };
    second->addAction(ControlEventEditingChanged, [&](Control&) { events.push_back("second changed"); });
    // Digits only, as a code field's delegate does.
    second->shouldChangeCharacters = [](TextField&, TextRange, const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    root->view()->addSubview(first);
    root->view()->addSubview(second);

    EXPECT_FALSE(driver::typeText("lost"));  // nobody has the focus yet
    EXPECT_TRUE(driver::typeInto(*driver::findTextField("name"), "김민준"));
    EXPECT_TRUE(first->isEditing());
    // Typing into the second field moves the focus, which ends editing in the first field before
    // the second begins.
    EXPECT_TRUE(driver::typeInto(*second, "12"));
    // The digits-only filter rejects "ab" and accepts "3", which the delete then removes, leaving
    // "12".
    driver::typeText("ab");
    driver::typeText("3");
    Application::shared().deleteBackward();
    EXPECT_EQ(first->text(), "김민준");
    EXPECT_EQ(second->text(), "12");
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_EQ(events, (std::vector<std::string>{"first begin", "first end", "second begin", "second changed",
                                                "second changed", "second changed"}));

    second->setEnabled(true);
    // endEditing(true) makes the focused field resign even if it would rather keep the focus.
    root->view()->endEditing(true);
    EXPECT_FALSE(second->isFirstResponder());
    EXPECT_FALSE(second->isEditing());

    // A field that leaves the screen gives up the focus.
    ASSERT_TRUE(first->becomeFirstResponder());
    first->removeFromSuperview();
    // Removing the focused field clears the first responder, and a field off screen cannot take
    // the focus again.
    EXPECT_EQ(Application::shared().firstResponder(), nullptr);
    EXPECT_FALSE(first->becomeFirstResponder());
}

TEST_F(EventsTest, SecureEntryShowsBulletsAndDeleteRemovesWholeCharacters) {
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    field->secureTextEntry = true;
    root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // "pw中" is three characters, so three bullets show. The delete removes the whole last
    // character, not one byte of it.
    driver::typeText("pw中");
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022");
    Application::shared().deleteBackward();
    EXPECT_EQ(field->text(), "pw");
}

TEST_F(EventsTest, TableRowTapSelectsTheRowAfterScrolling) {
    auto table = std::make_shared<TableView>();
    table->setFrame({0, 0, 200, 100});
    // Five 32-point rows make 160 points of content in a 100-point-tall table.
    table->rowHeight = 32;
    std::vector<std::string> rows = {"Korea(+82)", "Japan(+81)", "China(+86)", "France(+33)", "Peru(+51)"};
    table->numberOfRows = [&](TableView&, int) { return static_cast<int>(rows.size()); };
    table->cellForRow = [&](TableView&, IndexPath path) {
        auto cell = std::make_shared<TableViewCell>();
        cell->textLabel()->setText(rows[static_cast<std::size_t>(path.row)]);
        return cell;
    };
    int selected = -1;
    table->didSelectRow = [&](TableView&, IndexPath path) { selected = path.row; };
    root->view()->addSubview(table);
    driver::settle();

    // Row 4 spans 128 to 160, below the visible 100 points, so its text cannot be tapped yet.
    EXPECT_FALSE(driver::tapText("Peru(+51)"));  // below the visible part: clipped by the table's bounds
    table->scrollRectToVisible(table->rectForRow({0, 4}));
    EXPECT_TRUE(driver::tapText("Peru(+51)"));
    EXPECT_EQ(selected, 4);
    // Scrolling row 4 into view lines its bottom up with the table's bottom edge: 160 − 100 = 60.
    EXPECT_EQ(table->contentOffset().y, 5 * 32 - 100);
}

TEST_F(EventsTest, BackgroundAndForegroundPostTheApplicationNotifications) {
    std::vector<std::string> seen;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name :
         {ApplicationDidEnterBackgroundNotification, ApplicationWillEnterForegroundNotification}) {
        // Both observers write into one list, so the list shows the order in which the
        // notifications were posted.
        center.addObserver(name, [&seen](const platform::Notification& n) { seen.push_back(n.name); });
    }
    auto& app = Application::shared();
    app.enterBackground();
    app.enterBackground();  // already there: nothing more
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    app.enterForeground();
    EXPECT_EQ(seen, (std::vector<std::string>{ApplicationDidEnterBackgroundNotification,
                                              ApplicationWillEnterForegroundNotification}));

    bool opened = false;
    // A valid URL is accepted and its completion runs later on the run loop, which runUntil waits
    // for. The malformed string is refused at once and is not recorded.
    EXPECT_TRUE(
        app.openURL("https://example.com/game", platform::Value::object(), [&](bool ok) { opened = ok; }));
    EXPECT_FALSE(app.openURL("not a url"));
    runUntil([&] { return opened; });
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.com/game"}));
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

using namespace uikit;

class SuspendedTimersTest : public UIKitTest {};

// As on the device, a suspended app runs no timer code while the clock runs on; the app catches up itself
// when it comes back (the countdowns recompute from their deadlines).
TEST_F(SuspendedTimersTest, ATimerThatPausesWhileSuspendedSkipsTheBackgroundOnly) {
    int paused = 0;
    int plain = 0;
    // Both timers repeat every second. Only the first stops firing while the app is in the
    // background.
    auto pausing =
        platform::Timer::scheduled(platform::seconds(1), true, [&](platform::Timer&) { ++paused; });
    pausing->setPausesWhileSuspended(true);
    auto running = platform::Timer::scheduled(platform::seconds(1), true, [&](platform::Timer&) { ++plain; });
    runFor(platform::seconds(3));
    EXPECT_EQ(paused, 3);
    Application::shared().enterBackground();
    // Over 30 background seconds the pausing timer stays at 3, while the plain timer reaches 3 +
    // 30 = 33.
    runFor(platform::seconds(30));
    EXPECT_EQ(paused, 3);
    EXPECT_EQ(plain, 33);
    Application::shared().enterForeground();
    // In the foreground again, the pausing timer fires twice in 2 s, reaching 5, and does not
    // catch up on the 30 s it skipped.
    runFor(platform::seconds(2));
    EXPECT_EQ(paused, 5);
    // Both timers repeat, so they are invalidated to stop them firing after the test.
    pausing->invalidate();
    running->invalidate();
}

}  // namespace
}  // namespace corvane::testing
