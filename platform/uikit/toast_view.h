// The toast view: a banner with a title, a message and an optional icon that slides in at the top of the
// screen (or shows in the centre or at the bottom), stays for its duration on the run loop's clock and slides
// out again; an upward swipe dismisses it early. Each style has its own colour. A shown toast keeps itself
// alive until it is gone, in a window of its own above the game and the SDK's panels that covers only the
// banner.
#pragma once

#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

class Window;

enum class ToastStyle { Default, Plain, Success, Error, Warning, Info };
enum class ToastPosition { Top, Center, Bottom };

// What a shown toast said, kept for tests and the demo's transcript.
struct ToastRecord {
    std::string title;
    std::string message;
    ToastStyle style = ToastStyle::Default;
    double duration = 0;
    ToastPosition position = ToastPosition::Top;
    bool hasIcon = false;
};

class ToastView : public View {
  public:
    static std::shared_ptr<ToastView> create(std::string title, std::string message, ImageRef icon = nullptr);
    ToastView(std::string title, std::string message, ImageRef icon);
    std::string typeName() const override { return "ToastView"; }

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const ImageRef& icon() const { return icon_; }
    ToastStyle style = ToastStyle::Default;
    double duration = 2;
    ToastPosition position = ToastPosition::Top;
    // Custom colours; unset ones come from the style.
    OptionalColor customBackgroundColor;
    OptionalColor customTitleColor;
    OptionalColor customMessageColor;

    static Color styleColor(ToastStyle style);

    void show();
    // Slides the toast out now.
    void dismiss();
    bool isShowing() const { return showing_; }

    void layoutSubviews() override;
    void swiped(const Touch& touch, double dx, double dy) override;

    // The toasts on screen now, oldest first, and every toast shown (the last 256).
    static std::vector<std::shared_ptr<ToastView>> visibleToasts();
    static const std::deque<ToastRecord>& shownToasts();

    static constexpr double kSlideDuration = 0.3;

  private:
    void build();
    Size bannerSize() const;
    void finish();

    std::string title_;
    std::string message_;
    ImageRef icon_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::shared_ptr<ImageView> iconView_;
    std::shared_ptr<Window> window_;
    std::uint64_t hideTimer_ = 0;
    bool showing_ = false;
    bool hiding_ = false;
};

}  // namespace uikit
