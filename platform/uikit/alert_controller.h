// Alert controllers: a title, a message (plain or attributed) and actions, presented like any controller.
// Each action shows as a button titled with the action's title; a tap dismisses the alert and then runs the
// action's handler, as on the device. Tests tap an action through the view tree or with tapAction().
#pragma once

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

enum class AlertActionStyle { Default, Cancel, Destructive };
enum class AlertControllerStyle { ActionSheet, Alert };

class AlertAction {
  public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> create(std::string title, AlertActionStyle style,
                                               Handler handler = {});

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool enabled = true;
    const Handler& handler() const { return handler_; }

    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

  private:
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
};

class AlertController : public ViewController {
  public:
    static std::shared_ptr<AlertController> create(std::string title, std::string message,
                                                   AlertControllerStyle style = AlertControllerStyle::Alert);
    AlertController() = default;
    std::string typeName() const override { return "AlertController"; }

    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    // The attributed message replaces the plain one on screen.
    const std::optional<AttributedString>& attributedMessage() const { return attributedMessage_; }
    void setAttributedMessage(std::optional<AttributedString> message);
    void setTitle(std::string title) override;
    AlertControllerStyle preferredStyle = AlertControllerStyle::Alert;

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> actionTitled(const std::string& title) const;

    // What a tap on the action's button does; false when there is no such enabled action.
    bool tapAction(const std::string& title);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    const std::shared_ptr<View>& box() const { return box_; }

  private:
    void rebuild();
    std::string message_;
    std::optional<AttributedString> attributedMessage_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    bool tapped_ = false;
};

}  // namespace uikit
