/*
 * Records view property changes made inside animate blocks as tracks of a running animation, and
 * answers presentation values by interpolating the newest live track along its curve at the main
 * run loop's current time. animate points collecting_ at a fresh animation for the block, restores
 * the outer one afterwards, keeps the animation in running_ only if something moved, and posts
 * finish after delay plus duration. finish drops it from running_, marks its log entry completed
 * and calls the completion with true. Views call the record functions from their setters while
 * isCollecting() holds; performWithoutAnimation switches collection off for a block.
 */
#include "platform/uikit/animation.h"

#include "platform/uikit/view.h"

#include <algorithm>
#include <cmath>

namespace uikit {
namespace {

// animate drops the oldest log entry once this many are kept.
constexpr std::size_t kLogLimit = 256;

double seconds(platform::Duration d) {
    return std::chrono::duration<double>(d).count();
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

Rect lerp(const Rect& a, const Rect& b, double t) {
    return {lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
            lerp(a.height(), b.height(), t)};
}

// A missing colour on either side is taken as Color::clear(), so the result always holds a colour.
Color lerp(const OptionalColor& a, const OptionalColor& b, double t) {
    const Color from = a.value_or(Color::clear());
    const Color to = b.value_or(Color::clear());
    return {lerp(from.red, to.red, t), lerp(from.green, to.green, t), lerp(from.blue, to.blue, t),
            lerp(from.alpha, to.alpha, t)};
}

// A damped spring from 0 to 1 over a unit of time; the initial velocity is in units of the whole distance per
// duration, as the device takes it. The natural frequency makes the spring settle within the duration.
double springProgress(double damping, double velocity, double t) {
    // With damping 1 or more the critically damped form is used; e.g. damping 1, velocity 0 at t
    // 0.5 gives 1 - e^-5 * 6, about 0.96. Both forms give 0 at t 0.
    const double omega = 10;
    if (damping < 1) {
        const double decay = damping * omega;
        // Below damping 1 the curve oscillates at the damped frequency wd and can pass 1 before
        // settling.
        const double wd = omega * std::sqrt(1 - damping * damping);
        return 1 - std::exp(-decay * t) * (std::cos(wd * t) + (decay - velocity) / wd * std::sin(wd * t));
    }
    return 1 - std::exp(-omega * t) * (1 + (omega - velocity) * t);
}

}  // namespace

double animationProgress(const AnimationSpec& spec, double f) {
    // The fraction is clamped and at 1 the result is exactly 1, so a spring still oscillating
    // lands on the target when the duration ends.
    f = std::clamp(f, 0.0, 1.0);
    if (f >= 1) return 1;
    // Damping is raised to at least 0.01 so the spring always decays.
    if (spec.springDamping)
        return springProgress(std::max(*spec.springDamping, 0.01), spec.initialSpringVelocity, f);
    // Bits 16 and 17 pick the curve; CurveEaseInOut is 0 and takes the default smoothstep. At f
    // 0.25: ease-in 0.0625, ease-out 0.4375, ease-in-out 0.15625.
    switch (spec.options & (3u << 16)) {
        case AnimationOptionCurveLinear:
            return f;
        case AnimationOptionCurveEaseIn:
            return f * f;
        case AnimationOptionCurveEaseOut:
            return 1 - (1 - f) * (1 - f);
        default:
            return f * f * (3 - 2 * f);
    }
}

Animator& Animator::shared() {
    static Animator animator;
    return animator;
}

void Animator::record(Track track, const char* name) {
    // A property animated again continues from where it is on screen now.
    double fraction = 0;
    const Running* owner = nullptr;
    // The passed-in from value is replaced by the prior track's on-screen value, whatever the
    // options say; e.g. a linear frame move from x 0 to 100 half-way through makes the new track
    // start at x 50.
    if (const Track* prior = activeTrack(*track.view, track.property, &fraction, &owner)) {
        const double p = animationProgress(owner->spec, fraction);
        switch (track.property) {
            case Property::Frame:
                track.fromFrame = lerp(prior->fromFrame, prior->toFrame, p);
                break;
            case Property::Alpha:
                track.fromAlpha = lerp(prior->fromAlpha, prior->toAlpha, p);
                break;
            case Property::Background:
                track.fromColor = lerp(prior->fromColor, prior->toColor, p);
                break;
        }
    }
    // record dereferences collecting_, so it may only be called while isCollecting() is true.
    track.animationId = collecting_->id;
    collecting_->tracks.push_back(std::move(track));
    // Each property name appears once per log entry, however many views or tracks it covers.
    if (auto* entry = logEntry(collecting_->id)) {
        if (std::find(entry->properties.begin(), entry->properties.end(), name) == entry->properties.end()) {
            entry->properties.emplace_back(name);
        }
    }
}

void Animator::recordFrame(View& view, const Rect& from, const Rect& to) {
    // Fields in declaration order; animationId is filled in by record and the alpha and colour
    // fields are unused for a frame track.
    Track t{0, &view, view.selfView(), Property::Frame, from, to, 0, 0, {}, {}};
    record(std::move(t), "frame");
}

void Animator::recordAlpha(View& view, double from, double to) {
    Track t{0, &view, view.selfView(), Property::Alpha, {}, {}, from, to, {}, {}};
    record(std::move(t), "alpha");
}

void Animator::recordBackground(View& view, const OptionalColor& from, const OptionalColor& to) {
    Track t{0, &view, view.selfView(), Property::Background, {}, {}, 0, 0, from, to};
    record(std::move(t), "backgroundColor");
}

const Animator::Track* Animator::activeTrack(const View& view, Property property, double* fraction,
                                             const Running** owner) const {
    // Newest animation first, and within it the newest track; a track counts only if its weak
    // reference to the view is still alive.
    const auto now = platform::RunLoop::main().now();
    // The latest animation of the property wins.
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        for (auto t = it->tracks.rbegin(); t != it->tracks.rend(); ++t) {
            if (t->view != &view || t->property != property || t->viewRef.expired()) continue;
            // Before the delay has passed the fraction is 0, so the presentation shows the from
            // value; a zero duration gives 1. animationProgress clamps values past 1.
            const double elapsed = seconds(now - it->start) - it->spec.delay;
            *fraction = it->spec.duration > 0 ? std::max(0.0, elapsed) / it->spec.duration : 1;
            *owner = &*it;
            return &*t;
        }
    }
    return nullptr;
}

std::optional<Rect> Animator::presentationFrame(const View& view) const {
    double f = 0;
    const Running* owner = nullptr;
    const Track* t = activeTrack(view, Property::Frame, &f, &owner);
    if (!t) return std::nullopt;
    // The frame is not clamped, so a spring overshoot shows in the presentation frame.
    return lerp(t->fromFrame, t->toFrame, animationProgress(owner->spec, f));
}

std::optional<double> Animator::presentationAlpha(const View& view) const {
    double f = 0;
    const Running* owner = nullptr;
    const Track* t = activeTrack(view, Property::Alpha, &f, &owner);
    if (!t) return std::nullopt;
    // Clamped because a spring can overshoot past the 0 to 1 alpha range.
    return std::clamp(lerp(t->fromAlpha, t->toAlpha, animationProgress(owner->spec, f)), 0.0, 1.0);
}

std::optional<OptionalColor> Animator::presentationBackground(const View& view) const {
    double f = 0;
    const Running* owner = nullptr;
    const Track* t = activeTrack(view, Property::Background, &f, &owner);
    if (!t) return std::nullopt;
    return OptionalColor(lerp(t->fromColor, t->toColor, animationProgress(owner->spec, f)));
}

bool Animator::blocksInteraction(const View& view) const {
    // Blocking starts when animate returns, delay included, and lasts until finish removes the
    // animation.
    for (const auto& r : running_) {
        if (r.spec.options & AnimationOptionAllowUserInteraction) continue;
        for (const auto& t : r.tracks) {
            if (t.view == &view && !t.viewRef.expired()) return true;
        }
    }
    return false;
}

AnimationRecord* Animator::logEntry(std::uint64_t id) {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
        if (it->id == id) return &*it;
    }
    return nullptr;
}

void Animator::finish(std::uint64_t id, const AnimationCompletion& completion) {
    // Once removed, the presentation functions return nullopt for the views it moved.
    running_.erase(
        std::remove_if(running_.begin(), running_.end(), [id](const Running& r) { return r.id == id; }),
        running_.end());
    if (auto* entry = logEntry(id)) entry->completed = true;
    if (inFlight_ > 0) --inFlight_;
    // The completion always receives true; nothing in this code ends an animation early.
    if (completion) completion(true);
}

std::uint64_t animate(const AnimationSpec& spec, const AnimationBlock& animations,
                      AnimationCompletion completion) {
    auto& a = Animator::shared();
    // Ids start at 1 and are never reused.
    const std::uint64_t id = a.nextId_++;
    const auto start = platform::RunLoop::main().now();
    a.log_.push_back({id, spec, start, {}, false});
    if (a.log_.size() > kLogLimit) a.log_.pop_front();
    // Counted in flight even when nothing moves, until the posted finish runs.
    ++a.inFlight_;

    Animator::Running running{id, spec, start, {}};
    // A zero duration collects nothing: the views take their values at once and only the log entry
    // and completion remain.
    const bool animated = spec.duration > 0;
    // Saving and restoring the outer state lets calls nest: an inner block collects into its own
    // animation, even inside performWithoutAnimation.
    Animator::Running* outer = a.collecting_;
    const bool outerSuppressed = a.suppressed_;
    a.collecting_ = animated ? &running : nullptr;
    a.suppressed_ = false;
    if (animations) animations();
    a.collecting_ = outer;
    a.suppressed_ = outerSuppressed;

    // With nothing to move, the completion runs on the next turn of the run loop, as on the device.
    const bool moves = !running.tracks.empty();
    if (moves) a.running_.push_back(std::move(running));
    // E.g. delay 0.2 and duration 0.3 finish 0.5 s after start; an animation that moved nothing
    // waits for neither.
    const auto wait = moves ? platform::seconds(spec.delay + spec.duration) : platform::Duration::zero();
    auto done = [id, completion = std::move(completion)] { Animator::shared().finish(id, completion); };
    if (wait > platform::Duration::zero()) {
        platform::RunLoop::main().postAfter(wait, std::move(done));
    } else {
        platform::RunLoop::main().post(std::move(done));
    }
    return id;
}

std::uint64_t animate(double duration, const AnimationBlock& animations, AnimationCompletion completion) {
    // No delay, no options, so the ease-in-out curve, and no spring.
    return animate(AnimationSpec{duration, 0, AnimationOptionNone, std::nullopt, 0}, animations,
                   std::move(completion));
}

std::uint64_t animate(double duration, double delay, unsigned options, const AnimationBlock& animations,
                      AnimationCompletion completion) {
    return animate(AnimationSpec{duration, delay, options, std::nullopt, 0}, animations,
                   std::move(completion));
}

std::uint64_t animateWithSpring(double duration, double delay, double damping, double initialVelocity,
                                unsigned options, const AnimationBlock& animations,
                                AnimationCompletion completion) {
    return animate(AnimationSpec{duration, delay, options, damping, initialVelocity}, animations,
                   std::move(completion));
}

void performWithoutAnimation(const AnimationBlock& block) {
    auto& a = Animator::shared();
    // The previous flag is restored rather than cleared, so nested calls leave the outer state as
    // it was.
    const bool previous = a.suppressed_;
    a.suppressed_ = true;
    if (block) block();
    a.suppressed_ = previous;
}

const std::deque<AnimationRecord>& animationLog() {
    return Animator::shared().log_;
}

const AnimationRecord* findAnimation(std::uint64_t id) {
    return Animator::shared().logEntry(id);
}

bool animationsInFlight() {
    return Animator::shared().inFlight_ > 0;
}

}  // namespace uikit
