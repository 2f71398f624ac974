// The SDK's screens inside a game that draws its own frame: the overlay's pixels and changed regions, the
// player's input forwarded by the engine (and whether the SDK took it), and a scripted player that finds,
// taps and types through the public screen automation — the first-login panel to a guest login, the e-mail
// bind form after it, and back to the bare game.
#include "engine/engine_fixture.h"

#include "platform/foundation/values.h"
#include "platform/uikit/application.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace corvane::testing {
namespace {

using OverlayTest = EngineTest;

std::uint8_t alphaOf(std::uint32_t rgba) {
    return rgba & 0xff;
}

// The texture's pixel under the centre of an element.
std::uint32_t pixelUnder(const OverlayTexture& texture, const ScreenElement& e) {
    return texture.at(static_cast<int>((e.x + e.width / 2) * EngineTest::kScale),
                      static_cast<int>((e.y + e.height / 2) * EngineTest::kScale));
}

bool allTransparent(const OverlayFrame& frame) {
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (frame.pixels[static_cast<std::size_t>(y) * frame.stride + x * 4 + 3] != 0) return false;
        }
    }
    return true;
}

TEST(OverlaySizeTest, ASizeThatCannotBeDrawnIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height, scale;
    };
    for (const Case& c : {Case{0, 896, 2}, Case{414, -1, 2}, Case{414, 896, 0}, Case{nan, 896, 2},
                          Case{414, inf, 2}, Case{414, 896, nan}, Case{100000, 896, 2}}) {
        EXPECT_FALSE(Overlay::setSize(c.width, c.height, c.scale))
            << c.width << " x " << c.height << " @" << c.scale;
    }
    const OverlayFrame frame = Overlay::update();
    EXPECT_EQ(frame.pixels, nullptr) << "no size, no pixels";
    EXPECT_FALSE(Overlay::needsRedraw());
}

TEST_F(OverlayTest, WithNothingShownTheOverlayIsTransparentAndStill) {
    const OverlayFrame first = Overlay::update();
    ASSERT_NE(first.pixels, nullptr);
    EXPECT_EQ(first.width, 828);
    EXPECT_EQ(first.height, 1792);
    EXPECT_EQ(first.stride, 828u * 4);
    EXPECT_EQ(first.dirty.width, 828) << "the first update is whole";
    EXPECT_FALSE(first.showing);
    EXPECT_TRUE(allTransparent(first));

    EXPECT_FALSE(Overlay::needsRedraw());
    EXPECT_TRUE(Overlay::update().dirty.empty());
    // Touches go through to the game.
    EXPECT_FALSE(Input::touchBegan(200, 400));
    EXPECT_FALSE(Input::touchEnded(200, 400));
    EXPECT_FALSE(Input::text("x")) << "no field of the SDK is being edited";
    EXPECT_FALSE(Input::wantsText());
    EXPECT_TRUE(ScreenAutomation::describe().empty());
    EXPECT_FALSE(ScreenAutomation::tap("menu.guest"));

    // A new size comes whole, at the new pixel size.
    ASSERT_TRUE(Overlay::setSize(896, 414, 1));
    EXPECT_TRUE(Overlay::needsRedraw());
    const OverlayFrame turned = Overlay::update();
    EXPECT_EQ(turned.width, 896);
    EXPECT_EQ(turned.height, 414);
    EXPECT_EQ(turned.dirty.width, 896);
    EXPECT_EQ(turned.dirty.height, 414);
}

TEST_F(OverlayTest, APlayerLogsInAsGuestThroughTheAutomationAndTheOverlayFollows) {
    openFirstLoginPanel();
    EXPECT_TRUE(lastFrame.showing);
    EXPECT_FALSE(Overlay::needsRedraw()) << "a panel standing still needs no redraw";

    const auto elements = ScreenAutomation::describe();
    const ScreenElement* guest = element(elements, "menu.guest");
    ASSERT_NE(guest, nullptr) << ScreenAutomation::describeJSON();
    EXPECT_EQ(guest->text, "Play as Guest") << uikit::driver::describeScreen();
    EXPECT_TRUE(guest->enabled);
    EXPECT_GT(guest->width, 0);
    // The panel is drawn opaque where its entries are; around it the game shows through the dimmed mask.
    EXPECT_EQ(alphaOf(pixelUnder(texture, *guest)), 255);
    const std::uint8_t mask = alphaOf(texture.at(4, 4));
    EXPECT_GT(mask, 0);
    EXPECT_LT(mask, 255);
    // The texture kept only through dirty regions equals the overlay's pixels.
    EXPECT_EQ(0, std::memcmp(texture.pixels.data(), lastFrame.pixels, texture.pixels.size()));

    // The JSON form names the same element.
    const platform::Value described = platform::Value::parse(ScreenAutomation::describeJSON());
    bool found = false;
    for (const auto& item : described) {
        if (item["id"] == "menu.guest") {
            found = true;
            EXPECT_EQ(item["role"], guest->role);
            EXPECT_EQ(item["text"], "Play as Guest");
            EXPECT_EQ(item["frame"].size(), 4u);
            EXPECT_EQ(item["enabled"], true);
        }
    }
    EXPECT_TRUE(found) << described.dump();

    EXPECT_FALSE(ScreenAutomation::tap("menu.nothing-of-the-kind"));
    ASSERT_TRUE(ScreenAutomation::tap("menu.guest"));
    ASSERT_TRUE(playUntil([&] { return game->count("loginFinished") == 1; }));
    EXPECT_FALSE(game->uid.empty());
    // The e-mail bind form the SDK offers after a guest login; the player declines it.
    ASSERT_TRUE(playUntil([] { return ScreenAutomation::isShown("form.account"); }));
    settle();
    ASSERT_TRUE(ScreenAutomation::tap("panel.close"));
    // The panels go; the login's toast goes after its time on screen.
    ASSERT_TRUE(playUntil([&] { return !ScreenAutomation::isShown("panel.close") && !lastFrame.showing; }))
        << ScreenAutomation::describeJSON();
    settle();
    EXPECT_TRUE(allTransparent(lastFrame));
    EXPECT_EQ(0, std::memcmp(texture.pixels.data(), lastFrame.pixels, texture.pixels.size()));
    EXPECT_FALSE(Overlay::needsRedraw());
    EXPECT_FALSE(Input::touchBegan(200, 400)) << "with the panels gone the game gets its touches again";
    EXPECT_FALSE(Input::touchEnded(200, 400));
}

TEST_F(OverlayTest, ForwardedTouchesTapOrSwipeAndThePanelTakesEveryTouch) {
    openFirstLoginPanel();
    const auto elements = ScreenAutomation::describe();
    const ScreenElement* guest = element(elements, "menu.guest");
    ASSERT_NE(guest, nullptr);
    const double cx = guest->x + guest->width / 2;
    const double cy = guest->y + guest->height / 2;

    // While a panel is up its dimmed background takes every touch, even far from the panel.
    EXPECT_TRUE(Input::touchBegan(2, 2));
    EXPECT_TRUE(Input::touchMoved(3, 3));
    Input::touchCancelled();

    // A drag that starts on the entry is a swipe, not a tap: no login.
    EXPECT_TRUE(Input::touchBegan(cx, cy));
    EXPECT_FALSE(Input::touchBegan(cx + 40, cy)) << "a begin for a finger already down is dropped";
    EXPECT_TRUE(Input::touchMoved(cx, cy - 30));
    EXPECT_TRUE(Input::touchEnded(cx, cy - 60));
    settle();
    EXPECT_EQ(game->count("loginFinished"), 0);
    EXPECT_TRUE(ScreenAutomation::isShown("menu.guest"));

    // A finger that wobbles less than the slop still taps.
    EXPECT_TRUE(Input::touchBegan(cx, cy));
    EXPECT_TRUE(Input::touchMoved(cx + 3, cy + 2));
    EXPECT_TRUE(Input::touchEnded(cx + 4, cy + 3));
    ASSERT_TRUE(playUntil([&] { return game->count("loginFinished") == 1; }));
}

// Several fingers, each by its id: every finger on the SDK's screens is the SDK's, but only the first of them
// taps or swipes (exclusive touch), and lifting one finger does not end another's touch.
TEST_F(OverlayTest, FingersAreFollowedByTheirIdsAndOnlyTheFirstOfTheSDKsActs) {
    openFirstLoginPanel();
    const auto elements = ScreenAutomation::describe();
    const ScreenElement* guest = element(elements, "menu.guest");
    ASSERT_NE(guest, nullptr);
    const double cx = guest->x + guest->width / 2;
    const double cy = guest->y + guest->height / 2;
    const TouchId first{1}, second{2};

    EXPECT_TRUE(Input::touchBegan(first, 2, 2)) << "the dimmed background takes the first finger";
    EXPECT_TRUE(Input::touchBegan(second, cx, cy)) << "a second finger on the panel is taken too";
    EXPECT_TRUE(Input::touchEnded(second, cx, cy));
    settle();
    EXPECT_EQ(game->count("loginFinished"), 0) << "the second finger's tap does nothing";
    EXPECT_TRUE(Input::touchMoved(first, 3, 3)) << "the first finger is still down";
    EXPECT_TRUE(Input::touchEnded(first, 3, 3));
    EXPECT_FALSE(Input::touchEnded(first, 3, 3)) << "a finger ends once";

    // With the first finger gone, the next finger acts: its tap on the entry logs in.
    EXPECT_TRUE(Input::touchBegan(second, cx, cy));
    EXPECT_TRUE(Input::touchEnded(second, cx, cy));
    ASSERT_TRUE(playUntil([&] { return game->count("loginFinished") == 1; }));
}

// The editing keys work at the caret, one character (not one byte) at a time; Tab moves between the fields.
TEST_F(OverlayTest, EditingKeysWorkAtTheCaretAndTabMovesBetweenFields) {
    auto root = uikit::Application::shared().keyWindow()->rootViewController()->view();
    auto name = std::make_shared<uikit::TextField>();
    name->setFrame({20, 100, 300, 40});
    name->setAccessibilityIdentifier("game.name");
    auto city = std::make_shared<uikit::TextField>();
    city->setFrame({20, 160, 300, 40});
    root->addSubview(city);  // added first, but below: Tab goes in reading order
    root->addSubview(name);
    EXPECT_FALSE(Input::key(Key::Left)) << "no field is being edited";
    ASSERT_TRUE(ScreenAutomation::tap("game.name"));

    struct Step {
        Key key;
        const char* typedAfter;
        const char* text;
    };
    ASSERT_TRUE(Input::text("h\xc3\xa9llo"));  // "héllo"
    const Step steps[] = {
        {Key::Left, "", "h\xc3\xa9llo"}, {Key::Left, "", "h\xc3\xa9llo"},
        {Key::Left, "", "h\xc3\xa9llo"}, {Key::Backspace, "", "hllo"},  // the é before the caret
        {Key::Right, "-", "hl-lo"},      {Key::Home, "", "hl-lo"},
        {Key::Delete, "", "l-lo"},       {Key::End, "!", "l-lo!"},
        {Key::Right, "", "l-lo!"},       {Key::Delete, "", "l-lo!"},  // nothing after the caret
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(Input::key(step.key));
        if (*step.typedAfter) EXPECT_TRUE(Input::text(step.typedAfter));
        EXPECT_EQ(name->text(), step.text);
    }
    EXPECT_TRUE(Input::key(Key::Tab));
    EXPECT_TRUE(city->isEditing());
    EXPECT_FALSE(name->isEditing());
    EXPECT_TRUE(Input::text("Oslo"));
    EXPECT_TRUE(Input::key(Key::Tab)) << "Tab wraps around";
    EXPECT_TRUE(name->isEditing());
    EXPECT_TRUE(Input::key(Key::BackTab));
    EXPECT_TRUE(city->isEditing());
    EXPECT_EQ(city->text(), "Oslo");
    EXPECT_EQ(name->text(), "l-lo!");

    // An input method's composition shows at the caret but is no text until the player's choice arrives.
    EXPECT_TRUE(Input::key(Key::Home));
    EXPECT_TRUE(Input::compose("\xe3\x81\xab"));  // "に"
    EXPECT_EQ(city->text(), "Oslo");
    EXPECT_EQ(city->displayedText(),
              "\xe3\x81\xab"
              "Oslo");
    EXPECT_TRUE(Input::text("\xe6\x97\xa5"));  // "日" chosen
    EXPECT_EQ(city->text(),
              "\xe6\x97\xa5"
              "Oslo");
    EXPECT_EQ(city->displayedText(), city->text());
    EXPECT_TRUE(Input::compose("x"));
    EXPECT_TRUE(Input::key(Key::Tab));
    EXPECT_EQ(city->displayedText(), city->text()) << "a composition ends with the editing";
}

// Back ends the editing, then goes back a panel; with nothing to go back to it is the game's.
TEST_F(OverlayTest, BackEndsEditingThenGoesBackAPanel) {
    openFirstLoginPanel();
    ASSERT_TRUE(ScreenAutomation::tap("menu.email"));
    ASSERT_TRUE(playUntil([] { return ScreenAutomation::isShown("form.account"); }));
    settle();
    ASSERT_TRUE(ScreenAutomation::tap("form.account"));
    ASSERT_TRUE(Input::wantsText());

    EXPECT_TRUE(Input::key(Key::Back));
    EXPECT_FALSE(Input::wantsText());
    EXPECT_TRUE(ScreenAutomation::isShown("form.account")) << "the first Back only ends the editing";
    EXPECT_TRUE(Input::key(Key::Back));
    settle();
    EXPECT_FALSE(ScreenAutomation::isShown("form.account"));
    EXPECT_TRUE(ScreenAutomation::isShown("menu.guest"));
    EXPECT_FALSE(Input::key(Key::Back)) << "the first-login panel has no way back: the game's back";
}

TEST_F(OverlayTest, TextAndKeysReachTheFieldBeingEditedAndOnlyIt) {
    openFirstLoginPanel();
    ASSERT_TRUE(ScreenAutomation::tap("menu.email"));
    ASSERT_TRUE(playUntil([] { return ScreenAutomation::isShown("form.account"); }));
    settle();
    EXPECT_FALSE(Input::wantsText());
    EXPECT_FALSE(Input::key(Key::Backspace));

    ASSERT_TRUE(ScreenAutomation::tap("form.account"));
    EXPECT_TRUE(Input::wantsText());
    settle();
    const auto before = ScreenAutomation::describe();
    const ScreenElement* field = element(before, "form.account");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role, "textField");

    EXPECT_TRUE(Input::text("player@example.com"));
    EXPECT_TRUE(Input::key(Key::Backspace));
    EXPECT_TRUE(ScreenAutomation::typeText("m"));
    const auto after = ScreenAutomation::describe();
    ASSERT_NE(element(after, "form.account"), nullptr);
    EXPECT_EQ(element(after, "form.account")->text, "player@example.com");

    // The typed text changes only the field's part of the overlay.
    frame();
    const OverlayRegion dirty = lastFrame.dirty;
    ASSERT_FALSE(dirty.empty());
    EXPECT_GE(dirty.x, static_cast<int>(std::floor(field->x * kScale)) - 1);
    EXPECT_GE(dirty.y, static_cast<int>(std::floor(field->y * kScale)) - 1);
    EXPECT_LE(dirty.x + dirty.width, static_cast<int>(std::ceil((field->x + field->width) * kScale)) + 1);
    EXPECT_LE(dirty.y + dirty.height, static_cast<int>(std::ceil((field->y + field->height) * kScale)) + 1);
    EXPECT_EQ(0, std::memcmp(texture.pixels.data(), lastFrame.pixels, texture.pixels.size()));
}

TEST_F(OverlayTest, ASecureFieldIsDescribedAsTheBulletsThePlayerSees) {
    auto field = std::make_shared<uikit::TextField>();
    field->setFrame({20, 100, 300, 40});
    field->setAccessibilityIdentifier("game.password");
    field->secureTextEntry = true;
    uikit::Application::shared().keyWindow()->rootViewController()->view()->addSubview(field);
    ASSERT_TRUE(ScreenAutomation::tap("game.password"));
    EXPECT_TRUE(ScreenAutomation::typeText("hunter2"));
    EXPECT_EQ(field->text(), "hunter2");
    const auto elements = ScreenAutomation::describe();
    const ScreenElement* described = element(elements, "game.password");
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->role, "textField");
    EXPECT_EQ(described->text.find("hunter2"), std::string::npos) << described->text;
    EXPECT_EQ(described->text, field->displayedText());
    EXPECT_EQ(ScreenAutomation::describeJSON().find("hunter2"), std::string::npos);
}

TEST_F(OverlayTest, TheBackgroundTripReachesTheApplicationOnce) {
    Input::enterBackground();
    Input::enterBackground();
    EXPECT_EQ(uikit::Application::shared().applicationState(), uikit::ApplicationState::Background);
    EXPECT_TRUE(platform::RunLoop::main().isAppSuspended());
    Input::enterForeground();
    EXPECT_EQ(uikit::Application::shared().applicationState(), uikit::ApplicationState::Active);
    EXPECT_FALSE(platform::RunLoop::main().isAppSuspended());
}

TEST_F(OverlayTest, CallsFromAnotherThreadAreRefusedAndLogged) {
    bool sized = true;
    bool took = true;
    std::vector<ScreenElement> described{ScreenElement{}};
    std::thread([&] {
        sized = Overlay::setSize(320, 480, 1);
        took = Input::touchBegan(1, 1);
        described = ScreenAutomation::describe();
    }).join();
    EXPECT_FALSE(sized);
    EXPECT_FALSE(took);
    EXPECT_TRUE(described.empty());
    for (const char* call : {"Overlay::setSize", "Input::touchBegan", "ScreenAutomation::describe"}) {
        EXPECT_TRUE(log().contains(std::string(call) + " refused: WrongThread (101)")) << call;
    }
}

}  // namespace
}  // namespace corvane::testing
