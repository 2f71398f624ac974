// VerifyCodeInputView: the verification-code box of the account forms — the code field and, at its right, the
// "get code" CountdownButton, whose tap asks the form to send a code (sendCodeCompletion); the count starts
// only when the form says the code was sent (startCountdown). Main thread only.
#pragma once

#include "platform/uikit/text_field.h"
#include "platform/uikit/view.h"
#include "sdk/ui/countdown_button.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class VerifyCodeInputView : public uikit::View {
  public:
    static std::shared_ptr<VerifyCodeInputView> codeInputView();
    std::string typeName() const override { return "VerifyCodeInputView"; }

    std::function<void()> sendCodeCompletion;
    const std::shared_ptr<uikit::TextField>& textField() const { return textField_; }
    const std::shared_ptr<uikit::View>& boxView() const { return boxView_; }
    const std::shared_ptr<CountdownButton>& countdownButton() const { return countdownButton_; }

    // Focuses the code field and starts the count.
    void startCountdown();
    void resetCountdown();

    void layoutSubviews() override;

    static constexpr std::int64_t kCountDownSeconds = 120;

  private:
    VerifyCodeInputView() = default;
    void build();
    std::shared_ptr<uikit::TextField> textField_;
    std::shared_ptr<uikit::View> boxView_;
    std::shared_ptr<CountdownButton> countdownButton_;
};

}  // namespace corvane
