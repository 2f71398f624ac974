/*
 * Builds the account entry form in two kinds, phone and email: a rounded, grey-bordered box
 * holding a text field. The phone kind adds a country-code button, a divider and a country list
 * that slides out from behind the box. The factories construct the view and then call build, which
 * takes weak self references from the owning shared_ptr. layoutSubviews places the parts and parks
 * the list above the view. showCountryList grows the view and slides the list down, and
 * hideCountryList slides it back and shrinks the view once the slide ends. isShowList_ is the
 * state the button, the field and the list callbacks share.
 */
#include "sdk/ui/account_input_view.h"

#include "platform/uikit/animation.h"
#include "sdk/ui/screen_scale.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/ui_text.h"

#include <algorithm>

namespace corvane {
namespace {

const uikit::Color kGrey = uikit::Color::rgb255(191, 191, 191);
constexpr double kListDuration = 0.25;

// Turns a design size into a screen size through ScreenScale; the box height, for example, is
// s(45).
double s(double designValue) {
    return ScreenScale::scaled(designValue);
}

// The prefix the phone form starts with: the first usable entry of the country list, in the list's own order.
std::string firstCountryCode() {
    // An entry is used only when both "code" and "en" are strings. With no such entry, or a list
    // that is not an array, the button starts with an empty title.
    const platform::Value list = SDKUtils::countryCodes();
    if (!list.is_array()) return {};
    for (const auto& item : list) {
        const auto& code = platform::field(item, "code");
        if (code.is_string() && platform::field(item, "en").is_string()) return code.get<std::string>();
    }
    return {};
}

}  // namespace

void styleInputBox(uikit::View& box) {
    box.setBackgroundColor(uikit::Color::whiteColor());
    box.layer().borderWidth = 1;
    box.layer().borderColor = kGrey;
    box.layer().cornerRadius = AccountInputView::kCornerRadius;
    box.setClipsToBounds(true);
}

std::shared_ptr<uikit::TextField> makeInputField(const std::string& placeholderKey,
                                                 uikit::KeyboardType keyboard, uikit::Size leftMargin) {
    auto field = std::make_shared<uikit::TextField>();
    field->textColor = uikit::Color::black();
    field->keyboardType = keyboard;
    field->setLeftView(std::make_shared<uikit::View>(uikit::Rect{0, 0, leftMargin.width, leftMargin.height}));
    field->leftViewMode = uikit::TextFieldViewMode::Always;
    const std::string placeholder = ui::localized(placeholderKey);
    field->setPlaceholder(placeholder);
    uikit::TextAttributes look;
    look.font = uikit::Font::systemFont(s(13));
    look.foregroundColor = kGrey;
    field->setAttributedPlaceholder(uikit::AttributedString(placeholder, look));
    return field;
}

std::shared_ptr<AccountInputView> AccountInputView::phoneInputView() {
    std::shared_ptr<AccountInputView> view(new AccountInputView(kPhone));
    view->build();
    return view;
}

std::shared_ptr<AccountInputView> AccountInputView::emailInputView() {
    std::shared_ptr<AccountInputView> view(new AccountInputView(kEmail));
    view->build();
    return view;
}

void AccountInputView::build() {
    std::weak_ptr<AccountInputView> weak = selfAs<AccountInputView>();
    if (viewType_ == kPhone) {
        // Added first, so that it lies under the box and drops out from behind it.
        countryList_ = CountryCodeListView::listView();
        // Picking a code sets the button's title, moves focus to the field and closes the list.
        // The weak capture keeps the list, which the view owns, from owning the view.
        countryList_->didSelectedCodeCompletion = [weak](const std::string& code) {
            auto self = weak.lock();
            if (!self) return;
            self->countryButton_->setTitle(code);
            self->textField_->becomeFirstResponder();
            self->hideCountryList();
        };
        addSubview(countryList_);
    }

    boxView_ = std::make_shared<uikit::View>();
    styleInputBox(*boxView_);
    addSubview(boxView_);

    const bool phone = viewType_ == kPhone;
    textField_ = makeInputField(phone ? "输入手机号" : "输入邮箱",
                                phone ? uikit::KeyboardType::PhonePad : uikit::KeyboardType::EmailAddress,
                                {s(16), s(45)});
    textField_->setAccessibilityIdentifier("form.account");
    textField_->didBeginEditing = [weak](uikit::TextField&) {
        // Starting to type while the list is open closes it.
        if (auto self = weak.lock(); self && self->isShowList_) self->hideCountryList();
    };
    boxView_->addSubview(textField_);

    if (phone) {
        countryButton_ = std::make_shared<uikit::Button>();
        countryButton_->setBackgroundColor(uikit::Color::clear());
        countryButton_->titleLabel()->setFont(uikit::Font::boldSystemFont(s(12)));
        countryButton_->setTitleColor(kGrey);
        countryButton_->setTitle(firstCountryCode());
        countryButton_->setAccessibilityIdentifier("form.countryCode");
        // The button toggles the list and is the only control here that opens it.
        countryButton_->addTarget(selfAs<AccountInputView>(), &AccountInputView::toggleCountryList,
                                  uikit::ControlEventTouchUpInside);
        boxView_->addSubview(countryButton_);
        lineView_ = std::make_shared<uikit::View>();
        lineView_->setBackgroundColor(kGrey);
        boxView_->addSubview(lineView_);
    }
    applyViewType();
}

void AccountInputView::applyViewType() {
    layer().cornerRadius = kCornerRadius;
    setClipsToBounds(true);
}

std::string AccountInputView::countryCode() const {
    // Email views have no button, so their country code is empty.
    return countryButton_ ? countryButton_->title().value_or("") : std::string();
}

void AccountInputView::layoutSubviews() {
    const double width = bounds().width();
    const double boxHeight = s(45);
    boxView_->setFrame({0, 0, width, boxHeight});
    if (viewType_ == kPhone) {
        countryButton_->setFrame({0, 0, s(60), boxHeight});
        // The divider sits at 59 within the button's 60 design points, and the field starts at its
        // right edge: at scale 1, left is 60.
        lineView_->setFrame({s(59), 0, 1, boxHeight});
        const double left = lineView_->frame().maxX();
        textField_->setFrame({left, 0, std::max(0.0, width - left), boxHeight});
        // Parked above the input, out of sight, until the list is opened.
        if (bounds().height() > 0 && countryList_->frame().height() <= 0) {
            countryList_->setFrame({0, -s(170), width, s(148)});
        }
    } else {
        textField_->setFrame({0, 0, width, boxHeight});
    }
}

void AccountInputView::toggleCountryList() {
    if (viewType_ != kPhone) return;
    if (isShowList_) {
        hideCountryList();
    } else {
        showCountryList();
    }
}

void AccountInputView::showCountryList() {
    if (viewType_ != kPhone) return;
    isShowList_ = true;
    textField_->resignFirstResponder();
    uikit::Rect frame = this->frame();
    // The view grows to 190 design points so that, clipped to its bounds, it has room for the list
    // below the 45-point box. layoutIfNeeded applies this before the slide starts.
    frame.size.height = s(190);
    setFrame(frame);
    layoutIfNeeded();
    auto list = countryList_;
    uikit::animate(kListDuration, [&] {
        uikit::Rect listFrame = list->frame();
        listFrame.origin.y = 2.2 * kCornerRadius;
        list->setFrame(listFrame);
    });
}

void AccountInputView::hideCountryList() {
    if (viewType_ != kPhone) return;
    isShowList_ = false;
    auto list = countryList_;
    std::weak_ptr<AccountInputView> weak = selfAs<AccountInputView>();
    // The height is restored in the completion, not at once, so the clipped view keeps the list
    // visible while it slides up.
    uikit::animate(
        kListDuration,
        [&] {
            uikit::Rect listFrame = list->frame();
            listFrame.origin.y = -s(170);
            list->setFrame(listFrame);
        },
        [weak](bool) {
            auto self = weak.lock();
            // A list opened again meanwhile keeps the input tall.
            if (!self || self->isShowList_) return;
            uikit::Rect frame = self->frame();
            frame.size.height = s(45);
            self->setFrame(frame);
        });
}

}  // namespace corvane
