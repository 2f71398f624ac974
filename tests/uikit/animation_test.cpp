/*
 * Checks the simulated animation system against a virtual clock. Inside an animation block, model
 * values such as alpha and frame change at once. Presentation values move along the curve as the
 * run loop advances, and the completion runs when the duration ends. Spring animations keep their
 * parameters in a record and can overshoot the target. A delay holds the presentation value at its
 * start, and a block that changes nothing completes on the next run-loop pass. Animated views
 * ignore taps unless an option allows them.
 */
#include "platform/uikit/animation.h"
#include "platform/uikit/button.h"
#include "uikit_fixture.h"

namespace corvane::testing {
namespace {

using namespace uikit;

class AnimationTest : public UIKitTest {};

TEST_F(AnimationTest, ModelJumpsScreenFollowsTheClockAndCompletionRunsAtTheEnd) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    view->setAlpha(0);
    root->view()->addSubview(view);
    bool finished = false;
    animate(
        0.25,
        [&] {
            view->setAlpha(1);
            view->setFrame({0, 50, 100, 100});
        },
        [&](bool ok) { finished = ok; });

    // The model already holds the targets, while the presentation alpha is still at the start
    // value 0.
    EXPECT_EQ(view->alpha(), 1);
    EXPECT_EQ(view->frame().y(), 50);
    EXPECT_EQ(view->presentationAlpha(), 0);
    runFor(platform::seconds(0.125));
    EXPECT_FALSE(finished);
    // Frame y moves from 0 to 50, so at the half-way time of the ease-in-out curve it is at 25.
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);  // ease-in-out is half-way at half time
    EXPECT_NEAR(view->presentationFrame().y(), 25, 1e-6);
    runFor(platform::seconds(0.125));
    EXPECT_TRUE(finished);
    EXPECT_EQ(view->presentationAlpha(), 1);
    EXPECT_FALSE(animationsInFlight());
}

TEST_F(AnimationTest, SpringParametersAreRecordedAndTheCurveOvershoots) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    root->view()->addSubview(view);
    const auto id = animateWithSpring(0.25, 0, 0.6, 0.2, 0, [&] { view->setFrame({0, 100, 10, 10}); });
    const AnimationRecord* record = findAnimation(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->spec.duration, 0.25);
    EXPECT_EQ(record->spec.springDamping, 0.6);
    EXPECT_EQ(record->spec.initialSpringVelocity, 0.2);
    EXPECT_EQ(record->properties, std::vector<std::string>{"frame"});

    double peak = 0;
    // Samples y every 10 ms for 0.24 s, inside the 0.25 s duration, and keeps the highest value
    // seen.
    for (int i = 1; i < 25; ++i) {
        runFor(platform::seconds(0.01));
        peak = std::max(peak, view->presentationFrame().y());
    }
    EXPECT_GT(peak, 100);  // a damping ratio below 1 goes past the target before it settles
    // Runs the clock until the animation ends, so its record is marked completed and the
    // presentation rests on the target of 100.
    driver::settle();
    EXPECT_TRUE(findAnimation(id)->completed);
    EXPECT_EQ(view->presentationFrame().y(), 100);
}

TEST_F(AnimationTest, DelayedAnimationHoldsUntilItStartsAndEmptyBlocksCompleteAtOnce) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    root->view()->addSubview(view);
    bool done = false;
    animate(
        0.2, 0.3, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, [&](bool) { done = true; });
    // Nothing moves during the 0.3 s delay. With a linear curve, 0.1 s into the 0.2 s run, alpha
    // is half-way from 1 to 0.
    runFor(platform::seconds(0.3));
    EXPECT_EQ(view->presentationAlpha(), 1);
    runFor(platform::seconds(0.1));
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);
    runFor(platform::seconds(0.1));
    EXPECT_TRUE(done);

    bool empty = false;
    // The block changes nothing, so despite the 5 s duration the completion runs on the next
    // single run-loop pass.
    animate(
        5, [] {}, [&](bool) { empty = true; });
    platform::RunLoop::main().runOnce();
    EXPECT_TRUE(empty);
}

TEST_F(AnimationTest, AnAnimatedViewIgnoresTouchesUnlessAllowed) {
    int taps = 0;
    auto button = std::make_shared<Button>(Rect{0, 0, 100, 100});
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++taps; });
    root->view()->addSubview(button);

    // A plain animation swallows the tap. After settle, the same tap reaches the button.
    animate(0.3, [&] { button->setAlpha(0.5); });
    Application::shared().tapAt({50, 50});
    EXPECT_EQ(taps, 0);
    driver::settle();
    Application::shared().tapAt({50, 50});
    EXPECT_EQ(taps, 1);

    // With AllowUserInteraction, the tap lands while the alpha animation is still running.
    animate(0.3, 0, AnimationOptionAllowUserInteraction, [&] { button->setAlpha(1); });
    Application::shared().tapAt({50, 50});
    EXPECT_EQ(taps, 2);
}

}  // namespace
}  // namespace corvane::testing
