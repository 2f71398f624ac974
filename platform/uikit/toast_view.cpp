/*
 * Shows toast banners, each in a window of its own above the status bar. show builds the subviews,
 * sizes the banner from the screen width and its text, and records the toast in the on-screen list
 * and in a history of at most 256 entries. It then animates the banner in and posts a run-loop
 * timer for the slide time plus the duration. dismiss animates the banner out, and finish then
 * removes it from the list and releases its window. The on-screen list owns each toast while it
 * shows, and the timer holds only a weak reference.
 */
#include "platform/uikit/toast_view.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

#include <algorithm>

namespace uikit {
namespace {

constexpr double kMargin = 12;
constexpr double kPadding = 12;
constexpr double kIconSide = 28;
// The gap from the top of the screen, and from the bottom for bottom toasts.
constexpr double kTopInset = 44;
constexpr std::size_t kHistoryLimit = 256;

std::vector<std::shared_ptr<ToastView>>& onScreen() {
    static std::vector<std::shared_ptr<ToastView>> toasts;
    return toasts;
}

std::deque<ToastRecord>& history() {
    static std::deque<ToastRecord> records;
    return records;
}

// The mark a style shows in a round badge when the toast was given no icon of its own: the player tells a
// success from a failure by shape as well as by colour.
const char* styleGlyph(ToastStyle style) {
    switch (style) {
        case ToastStyle::Success:
            return "\u2713";
        case ToastStyle::Error:
            return "\u2715";
        case ToastStyle::Warning:
            return "!";
        case ToastStyle::Info:
            return "i";
        // Plain, Default and any other style get no badge.
        default:
            return nullptr;
    }
}

bool showsIcon(const ImageRef& icon, ToastStyle style) {
    return icon || styleGlyph(style);
}

}  // namespace

std::shared_ptr<ToastView> ToastView::create(std::string title, std::string message, ImageRef icon) {
    return std::make_shared<ToastView>(std::move(title), std::move(message), std::move(icon));
}

ToastView::ToastView(std::string title, std::string message, ImageRef icon)
    : title_(std::move(title)), message_(std::move(message)), icon_(std::move(icon)) {
    setAccessibilityIdentifier("toast");
    // Clipping makes the subviews follow the rounded corners.
    layer().cornerRadius = 12;
    setClipsToBounds(true);
}

Color ToastView::styleColor(ToastStyle style) {
    switch (style) {
        case ToastStyle::Plain:
            return Color::white(0.98);
        case ToastStyle::Success:
            return Color::rgb255(52, 168, 83);
        case ToastStyle::Error:
            return Color::rgb255(219, 68, 55);
        case ToastStyle::Warning:
            return Color::rgb255(244, 160, 0);
        case ToastStyle::Info:
            return Color::rgb255(66, 133, 244);
        // Default falls through to the colour after the switch.
        case ToastStyle::Default:
            break;
    }
    return Color::white(0.2, 0.92);
}

void ToastView::build() {
    // Black text on the light Plain banner, white on the others, unless custom colours are set.
    const Color textOnStyle = style == ToastStyle::Plain ? Color::black() : Color::whiteColor();
    setBackgroundColor(customBackgroundColor.value_or(styleColor(style)));
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setAccessibilityIdentifier("toast.title");
    titleLabel_->setText(title_);
    titleLabel_->setFont(Font::boldSystemFont(15));
    titleLabel_->setTextColor(customTitleColor.value_or(textOnStyle));
    titleLabel_->setHidden(title_.empty());
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setAccessibilityIdentifier("toast.message");
    messageLabel_->setText(message_);
    messageLabel_->setFont(Font::systemFont(14));
    messageLabel_->setTextColor(customMessageColor.value_or(textOnStyle));
    messageLabel_->setNumberOfLines(0);
    iconView_ = std::make_shared<ImageView>();
    iconView_->setImage(icon_);
    iconView_->setHidden(!showsIcon(icon_, style));
    // With no icon given, a white circle (the radius is half the side) shows the style's mark,
    // drawn in the banner's colour.
    if (!icon_ && styleGlyph(style)) {
        iconView_->setBackgroundColor(Color::whiteColor());
        iconView_->layer().cornerRadius = kIconSide / 2;
        auto mark = std::make_shared<Label>(Rect{0, 0, kIconSide, kIconSide});
        mark->setText(styleGlyph(style));
        mark->setFont(Font::boldSystemFont(17));
        mark->setTextColor(customBackgroundColor.value_or(styleColor(style)));
        mark->setTextAlignment(TextAlignment::Center);
        iconView_->addSubview(mark);
    }
    addSubview(iconView_);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
}

Size ToastView::bannerSize() const {
    const double width = Screen::mainBounds().width() - 2 * kMargin;
    // On a 375-point screen the width is 351; with an icon, the text width is 351 − 24 − 40 = 287.
    const double textWidth = width - 2 * kPadding - (showsIcon(icon_, style) ? kIconSide + kPadding : 0);
    double height = 2 * kPadding;
    if (!title_.empty()) height += Font::boldSystemFont(15).lineHeight();
    Label probe;
    probe.setFont(Font::systemFont(14));
    probe.setNumberOfLines(0);
    probe.setText(message_);
    // The message is measured at the text width, plus a 2-point gap when a title sits above it.
    // The height never goes below 56.
    if (!message_.empty()) height += probe.sizeThatFits({textWidth, 0}).height + (title_.empty() ? 0 : 2);
    return {width, std::max(height, 56.0)};
}

void ToastView::layoutSubviews() {
    // Before build there are no subviews to place.
    if (!titleLabel_) return;
    const Rect b = bounds();
    double x = kPadding;
    if (showsIcon(icon_, style)) {
        iconView_->setFrame({x, (b.height() - kIconSide) / 2, kIconSide, kIconSide});
        x += kIconSide + kPadding;
    }
    const double w = std::max(0.0, b.width() - x - kPadding);
    double y = kPadding;
    if (!title_.empty()) {
        titleLabel_->setFrame({x, y, w, titleLabel_->font().lineHeight()});
        y += titleLabel_->font().lineHeight() + 2;
    }
    const double mh = messageLabel_->sizeThatFits({w, 0}).height;
    // With no title, the message is centred vertically.
    if (title_.empty()) y = (b.height() - mh) / 2;
    messageLabel_->setFrame({x, y, w, mh});
}

void ToastView::show() {
    if (showing_) return;
    showing_ = true;
    auto self = selfAs<ToastView>();
    build();
    const Size size = bannerSize();
    const Rect screen = Screen::mainBounds();
    double y = kTopInset;
    if (position == ToastPosition::Center) y = (screen.height() - size.height) / 2;
    // On a screen 667 high, an 80-high bottom toast sits at 667 − 80 − 44 = 543.
    if (position == ToastPosition::Bottom) y = screen.height() - size.height - kTopInset;
    const Rect shown{kMargin, y, size.width, size.height};

    window_ = std::make_shared<Window>(shown);
    window_->setWindowLevel(WindowLevelStatusBar + 1);
    window_->setClipsToBounds(true);
    window_->setBackgroundColor(std::nullopt);
    setFrame({0, 0, size.width, size.height});
    window_->addSubview(self);
    window_->setHidden(false);

    // The list keeps the toast alive until finish removes it. The history drops the oldest record
    // once it passes 256.
    onScreen().push_back(self);
    history().push_back({title_, message_, style, duration, position, icon_ != nullptr});
    if (history().size() > kHistoryLimit) history().pop_front();

    // Slides in from above the screen (top), or fades in elsewhere.
    if (position == ToastPosition::Top) {
        // Moved up by its own maxY, so its bottom edge sits at y 0. A banner at y 44 and 80 high
        // starts at y −80.
        window_->setFrame(shown.offsetBy(0, -(shown.maxY())));
        animate(kSlideDuration, [&] { window_->setFrame(shown); });
    } else {
        setAlpha(0);
        animate(kSlideDuration, [&] { setAlpha(1); });
    }
    std::weak_ptr<ToastView> weak = self;
    hideTimer_ = platform::RunLoop::main().postAfter(platform::seconds(kSlideDuration + duration), [weak] {
        if (auto toast = weak.lock()) {
            // Zeroed first so that dismiss does not cancel the timer that is running.
            toast->hideTimer_ = 0;
            toast->dismiss();
        }
    });
}

void ToastView::dismiss() {
    // A toast that is not showing, or is already leaving, is left alone.
    if (!showing_ || hiding_) return;
    hiding_ = true;
    if (hideTimer_) platform::RunLoop::main().cancel(hideTimer_);
    hideTimer_ = 0;
    auto self = selfAs<ToastView>();
    // The completion holds the toast strongly, so it lives through the animation until finish.
    auto done = [self](bool) { self->finish(); };
    if (position == ToastPosition::Top) {
        const Rect f = window_->frame();
        animate(
            kSlideDuration, [&] { window_->setFrame(f.offsetBy(0, -f.maxY())); }, done);
    } else {
        animate(
            kSlideDuration, [&] { setAlpha(0); }, done);
    }
}

void ToastView::finish() {
    showing_ = false;
    // Holding self lets the erase drop the list's reference without destroying the view during the
    // method.
    auto self = selfAs<ToastView>();
    auto& list = onScreen();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    removeFromSuperview();
    if (window_) window_->setHidden(true);
    window_.reset();
}

void ToastView::swiped(const Touch&, double, double dy) {
    // Any upward drag dismisses the toast, whatever its position.
    if (dy < 0) dismiss();
}

std::vector<std::shared_ptr<ToastView>> ToastView::visibleToasts() {
    // Returns a copy, so callers can iterate it while toasts finish.
    return onScreen();
}

const std::deque<ToastRecord>& ToastView::shownToasts() {
    return history();
}

}  // namespace uikit
