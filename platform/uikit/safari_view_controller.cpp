#include "platform/uikit/safari_view_controller.h"

namespace uikit {
namespace {
std::vector<std::string>& history() {
    // Nothing here clears it, so it holds every page shown in the process, repeats included.
    static std::vector<std::string> urls;
    return urls;
}
}  // namespace

SafariViewController::SafariViewController(std::string url) : url_(std::move(url)) {}

const std::vector<std::string>& SafariViewController::shownURLs() {
    return history();
}

void SafariViewController::appearanceStarted() {
    // Records the URL each time an appearance starts, so showing the same page twice records it
    // twice.
    history().push_back(url_);
}

void SafariViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::whiteColor());
    toolbar_ = std::make_shared<View>();
    toolbar_->setBackgroundColor(Color::white(0.97));
    addressLabel_ = std::make_shared<Label>();
    addressLabel_->setText(url_);
    addressLabel_->setFont(Font::systemFont(13));
    addressLabel_->setTextAlignment(TextAlignment::Center);
    addressLabel_->setAccessibilityIdentifier("web.address");
    doneButton_ = std::make_shared<Button>(ButtonType::System);
    doneButton_->setTitle("Done");
    doneButton_->setAccessibilityIdentifier("web.done");
    // The button action and the dismissal completion hold only a weak pointer, so the button does
    // not keep its controller alive. If the controller is gone by then, nothing happens.
    std::weak_ptr<SafariViewController> weak = selfAs<SafariViewController>();
    doneButton_->addAction(ControlEventTouchUpInside, [weak](Control&) {
        auto page = weak.lock();
        if (!page) return;
        page->dismissViewControllerAnimated(true, [weak] {
            if (auto p = weak.lock(); p && p->didFinish) p->didFinish();
        });
    });
    view()->addSubview(toolbar_);
    toolbar_->addSubview(addressLabel_);
    toolbar_->addSubview(doneButton_);
}

void SafariViewController::viewWillLayoutSubviews() {
    const Rect b = view()->bounds();
    toolbar_->setFrame({0, 0, b.width(), 64});
    // The toolbar is 64 points tall, with its controls in the lower 44 below a 20-point strip. The
    // label is inset 76 points on both sides, so it stays centred and clear of the Done button,
    // which spans 8 to 68.
    doneButton_->setFrame({8, 20, 60, 44});
    addressLabel_->setFrame({76, 20, std::max(0.0, b.width() - 152), 44});
}

}  // namespace uikit
