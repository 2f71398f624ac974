/*
 * Builds a verification-code field: a styled box holding a number-pad text field, with a countdown
 * button on its right. Pressing the button's start action calls the view's sendCodeCompletion.
 * startCountdown focuses the field and starts the countdown, and resetCountdown forwards to the
 * button's reset.
 */
#include "sdk/ui/verify_code_input_view.h"

#include "sdk/ui/account_input_view.h"
#include "sdk/ui/screen_scale.h"

#include <algorithm>

namespace corvane {
namespace {

double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

}  // namespace

std::shared_ptr<VerifyCodeInputView> VerifyCodeInputView::codeInputView() {
    // build runs only after the view is owned by a shared_ptr, because it takes a weak reference
    // to itself.
    std::shared_ptr<VerifyCodeInputView> view(new VerifyCodeInputView());
    view->build();
    return view;
}

void VerifyCodeInputView::build() {
    boxView_ = std::make_shared<uikit::View>();
    styleInputBox(*boxView_);
    addSubview(boxView_);

    textField_ = makeInputField("输入验证码", uikit::KeyboardType::NumberPad, {16, 51});
    textField_->setAccessibilityIdentifier("form.code");
    boxView_->addSubview(textField_);

    countdownButton_ = CountdownButton::create();
    countdownButton_->countDownSize = kCountDownSeconds;
    countdownButton_->setHlEnabled(true);
    countdownButton_->autoCountDown = false;
    countdownButton_->setHlType(CountdownButton::kBackground);
    countdownButton_->setHighlightedColor(uikit::Color::black());
    countdownButton_->setBackgroundColor(uikit::Color::rgb255(252, 205, 38));
    countdownButton_->setTitleColor(uikit::Color::black());
    countdownButton_->titleLabel()->setFont(uikit::Font::systemFont(s(12)));
    countdownButton_->setAccessibilityIdentifier("form.getCode");
    // The reference is weak so that the block stored in the button does not keep alive the view
    // that owns the button. Once the view is freed, a tap sends nothing.
    std::weak_ptr<VerifyCodeInputView> weak = selfAs<VerifyCodeInputView>();
    countdownButton_->startBlock = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto send = self->sendCodeCompletion) send();
    };
    boxView_->addSubview(countdownButton_);
}

void VerifyCodeInputView::layoutSubviews() {
    const double width = bounds().width();
    const double height = bounds().height();
    boxView_->setFrame({0, 0, width, height});
    const double buttonWidth = s(98);
    countdownButton_->setFrame({width - buttonWidth, 0, buttonWidth, height});
    // The field fills the width left of the button, less a 16-point gap, and never goes below
    // zero. At 375 points wide with scale 1, that gives 375 - 98 - 16 = 261.
    textField_->setFrame({0, 0, std::max(0.0, width - buttonWidth - s(16)), height});
}

void VerifyCodeInputView::startCountdown() {
    textField_->becomeFirstResponder();
    countdownButton_->startCountDown();
}

void VerifyCodeInputView::resetCountdown() {
    countdownButton_->reset();
}

}  // namespace corvane
