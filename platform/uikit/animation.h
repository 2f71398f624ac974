// View animations on the main run loop's clock. As on the device, the properties set inside an animation
// block take their new values at once (the model), while what is on screen
// (presentationFrame/Alpha/BackgroundColor of a view) moves from the old value to the new one over the
// duration; the completion runs on the main run loop when the duration has passed. With the run loop on
// virtual time, a test advances the clock and reads either.
//
// Frames, alpha and background colours animate. Spring animations use a damped spring curve and keep their
// parameters, and every animation is recorded (animationLog) so that tests can check what was asked for.
// A view that is being animated ignores touches unless the animation allows user interaction.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

class View;

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};

struct AnimationSpec {
    double duration = 0.25;
    double delay = 0;
    unsigned options = AnimationOptionNone;
    std::optional<double> springDamping;  // damping ratio; set for spring animations
    double initialSpringVelocity = 0;
};

// What one animation request asked for, and what became of it.
struct AnimationRecord {
    std::uint64_t id = 0;
    AnimationSpec spec;
    platform::TimePoint start;            // when the block ran (the delay counts from here)
    std::vector<std::string> properties;  // "frame", "alpha", "backgroundColor" of the views it moved
    bool completed = false;
};

using AnimationBlock = std::function<void()>;
using AnimationCompletion = std::function<void(bool finished)>;

// Runs the block as an animation; returns the animation's id in the log.
std::uint64_t animate(const AnimationSpec& spec, const AnimationBlock& animations,
                      AnimationCompletion completion = {});
std::uint64_t animate(double duration, const AnimationBlock& animations, AnimationCompletion completion = {});
std::uint64_t animate(double duration, double delay, unsigned options, const AnimationBlock& animations,
                      AnimationCompletion completion = {});
std::uint64_t animateWithSpring(double duration, double delay, double damping, double initialVelocity,
                                unsigned options, const AnimationBlock& animations,
                                AnimationCompletion completion = {});
// Runs the block with animations switched off (inside an animation block too).
void performWithoutAnimation(const AnimationBlock& block);

// The recent animations, oldest first (the last 256).
const std::deque<AnimationRecord>& animationLog();
const AnimationRecord* findAnimation(std::uint64_t id);
// True while any animation has not completed.
bool animationsInFlight();

// The progress (0 at the start, 1 at the end; a spring overshoots in between) of a curve at a fraction of the
// duration.
double animationProgress(const AnimationSpec& spec, double fraction);

// The bookkeeping behind the above; views call it from their setters.
class Animator {
  public:
    static Animator& shared();

    bool isCollecting() const { return collecting_ != nullptr && !suppressed_; }
    void recordFrame(View& view, const Rect& from, const Rect& to);
    void recordAlpha(View& view, double from, double to);
    void recordBackground(View& view, const OptionalColor& from, const OptionalColor& to);

    std::optional<Rect> presentationFrame(const View& view) const;
    std::optional<double> presentationAlpha(const View& view) const;
    std::optional<OptionalColor> presentationBackground(const View& view) const;
    // True while an animation that does not allow interaction moves the view.
    bool blocksInteraction(const View& view) const;

  private:
    friend std::uint64_t animate(const AnimationSpec&, const AnimationBlock&, AnimationCompletion);
    friend void performWithoutAnimation(const AnimationBlock&);
    friend const std::deque<AnimationRecord>& animationLog();
    friend const AnimationRecord* findAnimation(std::uint64_t);
    friend bool animationsInFlight();

    enum class Property { Frame, Alpha, Background };
    struct Track {
        std::uint64_t animationId;
        const View* view;
        std::weak_ptr<View> viewRef;
        Property property;
        Rect fromFrame, toFrame;
        double fromAlpha = 0, toAlpha = 0;
        OptionalColor fromColor, toColor;
    };
    struct Running {
        std::uint64_t id;
        AnimationSpec spec;
        platform::TimePoint start;
        std::vector<Track> tracks;
    };

    void record(Track track, const char* name);
    const Track* activeTrack(const View& view, Property property, double* fraction,
                             const Running** owner) const;
    void finish(std::uint64_t id, const AnimationCompletion& completion);
    AnimationRecord* logEntry(std::uint64_t id);

    Running* collecting_ = nullptr;
    bool suppressed_ = false;
    std::uint64_t nextId_ = 1;
    std::vector<Running> running_;
    std::deque<AnimationRecord> log_;
    std::size_t inFlight_ = 0;
};

}  // namespace uikit
