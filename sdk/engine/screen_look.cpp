/*
 * Folds everything that decides the overlay's pixels into one 64-bit FNV-1a hash, so OverlayHost
 * compares two numbers instead of two rendered pictures. lookOfScreen walks each window
 * depth-first; addView adds each visible view's identity, animated frame, scroll offset, opacity,
 * background and layer shape, and addContent adds what its kind draws. Time-driven parts add a
 * phase counter from the main run loop's clock, so the hash changes when a caret blinks or a
 * spinner steps. The same walk sets showing when a view other than the host window's empty frame
 * would draw something.
 */
#include "sdk/engine/overlay_host.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <bit>
#include <cmath>
#include <functional>
#include <string_view>

namespace corvane::engine {
namespace {

class LookHash {
  public:
    void add(std::uint64_t value) {
        // FNV-1a over the value's bytes: order-sensitive and cheap.
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (value >> (i * 8)) & 0xff;
            hash_ *= 0x100000001b3ULL;
        }
    }
    // A double is hashed by its bit pattern, so 0.0 and -0.0 hash differently.
    void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
    void add(bool value) { add(static_cast<std::uint64_t>(value)); }
    // A pointer adds its address: a new image or attributed string object changes the look even
    // when its content is the same.
    void add(const void* pointer) {
        add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    // Only std::hash's result for the text is mixed in, not the text's bytes.
    void add(std::string_view text) { add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text))); }
    void add(const uikit::Rect& r) {
        add(r.x());
        add(r.y());
        add(r.width());
        add(r.height());
    }
    void add(const uikit::OptionalColor& color) {
        // The presence flag goes in first, so a missing colour does not hash like a present one.
        add(color.has_value());
        if (color) {
            add(color->red);
            add(color->green);
            add(color->blue);
            add(color->alpha);
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    // The FNV-1a 64-bit offset basis; a LookHash with nothing added answers it.
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

double secondsOnClock() {
    return std::chrono::duration<double>(platform::RunLoop::main().now().time_since_epoch()).count();
}

// What a view of a given kind draws beyond the common properties; time-driven content adds its phase, in the
// same steps the renderer draws it.
void addContent(LookHash& look, const uikit::View& view) {
    look.add(uikit::driver::textOf(view));
    if (const auto* label = dynamic_cast<const uikit::Label*>(&view)) {
        look.add(uikit::OptionalColor(label->textColor()));
        look.add(static_cast<const void*>(label->attributedText() ? &*label->attributedText() : nullptr));
    }
    if (const auto* control = dynamic_cast<const uikit::Control*>(&view)) {
        look.add(static_cast<std::uint64_t>(control->state()));
    }
    if (const auto* image = dynamic_cast<const uikit::ImageView*>(&view)) {
        look.add(static_cast<const void*>(image->image().get()));
    }
    if (const auto* field = dynamic_cast<const uikit::TextField*>(&view); field && field->isEditing()) {
        look.add(static_cast<std::uint64_t>(field->caret()));
        look.add(std::string_view(field->markedText()));
        // Caret blink phase: the fractional second times 2, floored, is 0 in the first half of
        // each second and 1 in the second, e.g. 12.3 s gives 0 and 12.7 s gives 1.
        look.add(std::floor(std::fmod(secondsOnClock(), 1.0) * 2));
    }
    if (const auto* spinner = dynamic_cast<const uikit::ActivityIndicatorView*>(&view);
        spinner && spinner->isAnimating()) {
        // Twelve steps a second, e.g. 2.5 s gives 30; the count keeps growing, so every step
        // changes the hash.
        look.add(std::floor(secondsOnClock() * 12));
    }
}

void addView(LookHash& look, const uikit::View& view, const uikit::Window* hostWindow, bool& showing) {
    // Hidden or fully transparent views skip their whole subtree, so they neither change the hash
    // nor count as showing.
    if (view.isHidden()) return;
    const double alpha = view.presentationAlpha();
    if (alpha <= 0) return;
    look.add(static_cast<const void*>(&view));
    look.add(view.presentationFrame());
    look.add(view.bounds().origin.x);
    look.add(view.bounds().origin.y);
    look.add(alpha);
    const auto background = view.presentationBackgroundColor();
    look.add(background);
    look.add(view.layer().cornerRadius);
    look.add(view.layer().borderWidth);
    addContent(look, view);
    // The host window itself, and any direct subview of it while it has a root view controller,
    // are the empty frame the panels sit in; they never set showing.
    const bool isHostFrame =
        hostWindow &&
        (&view == hostWindow || (hostWindow->rootViewController() && view.superview().get() == hostWindow));
    if (!isHostFrame && (background || !uikit::driver::textOf(view).empty() || !view.subviews().empty()))
        showing = true;
    // The child count goes in before the children, so moving a view to another parent changes the
    // hash even when the walk visits the same views in the same order.
    look.add(static_cast<std::uint64_t>(view.subviews().size()));
    for (const auto& child : view.subviews()) addView(look, *child, hostWindow, showing);
}

}  // namespace

std::uint64_t lookOfScreen(const uikit::Window* hostWindow, bool& showing) {
    // Reset here and only set during the walk, so it reports the whole screen.
    showing = false;
    LookHash look;
    for (const auto& window : uikit::Application::shared().windows())
        addView(look, *window, hostWindow, showing);
    return look.value();
}

}  // namespace corvane::engine
