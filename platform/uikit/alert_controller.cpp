/*
 * Builds an alert as a dimmed full-screen view holding a centred rounded box with a title label, a
 * message label and one button per action. The setters store their value and call rebuild, which
 * does nothing until viewDidLoad has made the box; after that it refreshes the labels and
 * recreates every button, and viewWillLayoutSubviews then sizes and centres the box. Button
 * presses go through tapAction by title, so a real tap and a test tap share the one-tap guard and
 * the dismiss-then-handler order.
 */
#include "platform/uikit/alert_controller.h"

#include <algorithm>

namespace uikit {
namespace {
// Box width in points; the labels get this less twice kPadding, 238 points.
constexpr double kBoxWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kPadding = 16;
}  // namespace

std::shared_ptr<AlertAction> AlertAction::create(std::string title, AlertActionStyle style, Handler handler) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::create(std::string title, std::string message,
                                                         AlertControllerStyle style) {
    auto alert = std::make_shared<AlertController>();
    // setTitle runs the override, whose rebuild returns at once because no view has loaded yet;
    // the labels pick the values up in viewDidLoad.
    alert->setTitle(std::move(title));
    alert->message_ = std::move(message);
    alert->preferredStyle = style;
    alert->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    return alert;
}

void AlertController::setMessage(std::string message) {
    message_ = std::move(message);
    rebuild();
}

void AlertController::setAttributedMessage(std::optional<AttributedString> message) {
    attributedMessage_ = std::move(message);
    rebuild();
}

void AlertController::setTitle(std::string title) {
    ViewController::setTitle(std::move(title));
    rebuild();
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // A null action is dropped, so actions_ never holds null and actionTitled can dereference
    // every entry.
    if (!action) return;
    actions_.push_back(action);
    rebuild();
}

// Titles act as keys: the first match wins, and each button also reaches its action through this
// lookup.
std::shared_ptr<AlertAction> AlertController::actionTitled(const std::string& title) const {
    for (const auto& a : actions_) {
        if (a->title() == title) return a;
    }
    return nullptr;
}

bool AlertController::tapAction(const std::string& title) {
    auto action = actionTitled(title);
    // Refused for a missing or disabled action and after any earlier tap; tapped_ is never reset,
    // so an alert answers at most one tap.
    if (!action || !action->enabled || tapped_) return false;
    // One tap per alert: the buttons stop answering while it goes away.
    tapped_ = true;
    // keep is a strong reference held until this call returns; run does not capture it.
    auto keep = selfAs<AlertController>();
    // run captures the action, not the alert, so the handler works whether or not the alert is
    // still alive.
    auto run = [action] {
        if (action->handler()) action->handler()(*action);
    };
    // A presented alert runs the handler as the dismissal's completion, after it has gone; an
    // alert never presented runs it at once.
    if (presentingViewController()) {
        dismissViewControllerAnimated(true, run);
    } else {
        run();
    }
    return true;
}

void AlertController::loadView() {
    // The root view covers the whole screen in 40% black; the box goes on top in viewDidLoad.
    auto dim = std::make_shared<View>(Screen::mainBounds());
    dim->setBackgroundColor(Color::black().withAlpha(0.4));
    setView(dim);
}

void AlertController::viewDidLoad() {
    // The box and labels exist only from here; rebuild at the end applies whatever the setters
    // stored before the view loaded.
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(Color::white(0.97));
    box_->layer().cornerRadius = 13;
    box_->setClipsToBounds(true);
    box_->setAccessibilityIdentifier("alert");
    view()->addSubview(box_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setFont(Font::systemFont(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    rebuild();
}

void AlertController::rebuild() {
    // Before viewDidLoad there is nothing to update; the stored values are applied then.
    if (!box_) return;
    titleLabel_->setText(title());
    // A set attributed message wins over the plain one; setting it back to nullopt shows message_
    // again.
    if (attributedMessage_) {
        messageLabel_->setAttributedText(*attributedMessage_);
    } else {
        messageLabel_->setText(message_);
    }
    // Buttons are recreated from scratch on each rebuild, so an action's enabled flag reaches its
    // button only on the next rebuild.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    // Buttons hold the alert weakly, so their closures keep it alive through no cycle; a press
    // after the alert is gone does nothing.
    std::weak_ptr<AlertController> weak = selfAs<AlertController>();
    for (const auto& action : actions_) {
        auto button = std::make_shared<Button>(ButtonType::System);
        button->setTitle(action->title());
        button->setEnabled(action->enabled);
        button->titleLabel()->setFont(action->style() == AlertActionStyle::Cancel ? Font::boldSystemFont(17)
                                                                                  : Font::systemFont(17));
        if (action->style() == AlertActionStyle::Destructive)
            button->setTitleColor(Color::rgb(1, 0.23, 0.19));
        // For example "alert.action.OK", which tests find in the view tree.
        button->setAccessibilityIdentifier("alert.action." + action->title());
        const std::string title = action->title();
        button->addAction(ControlEventTouchUpInside, [weak, title](Control&) {
            if (auto alert = weak.lock()) alert->tapAction(title);
        });
        box_->addSubview(button);
        buttons_.push_back(button);
    }
    // Positions are computed later, in viewWillLayoutSubviews.
    view()->setNeedsLayout();
}

void AlertController::viewWillLayoutSubviews() {
    const Rect b = view()->bounds();
    const double inner = kBoxWidth - 2 * kPadding;
    // Worked example: a title 20 high, no message, two actions: title at y 20, y becomes 44; the
    // empty message leaves y 60 after padding; buttons sit at y 60, 135 wide each, and the box is
    // 104 high.
    double y = kPadding + 4;
    const Size titleSize = titleLabel_->sizeThatFits({inner, 0});
    titleLabel_->setFrame({kPadding, y, inner, titleSize.height});
    y += titleSize.height + (titleSize.height > 0 ? 4 : 0);
    const Size messageSize = messageLabel_->sizeThatFits({inner, 0});
    messageLabel_->setFrame({kPadding, y, inner, messageSize.height});
    y += messageSize.height + kPadding;
    // Two actions sit side by side; more stack up, as on the device.
    if (buttons_.size() == 2) {
        buttons_[0]->setFrame({0, y, kBoxWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        // One, three or more actions each take a full-width row; with none the box ends after the
        // message padding.
        for (auto& button : buttons_) {
            button->setFrame({0, y, kBoxWidth, kButtonHeight});
            y += kButtonHeight;
        }
    }
    // The box height is the running y, and the box is centred both ways in the dimmed view.
    box_->setFrame({(b.width() - kBoxWidth) / 2, (b.height() - y) / 2, kBoxWidth, y});
}

}  // namespace uikit
