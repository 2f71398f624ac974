// AccountInputView: the rounded box in which the player types an e-mail address or a phone number. The phone
// variant has a country-code button at its left that drops down the country list (CountryCodeListView) from
// behind the box. Part of the account forms. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view.h"
#include "sdk/ui/country_code_list_view.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class AccountInputView : public uikit::View {
  public:
    enum ViewType : std::int32_t { kPhone = 1, kEmail = 2 };

    static std::shared_ptr<AccountInputView> phoneInputView();
    static std::shared_ptr<AccountInputView> emailInputView();
    std::string typeName() const override { return "AccountInputView"; }

    std::int32_t viewType() const { return viewType_; }
    bool isShowList() const { return isShowList_; }
    const std::shared_ptr<uikit::TextField>& textField() const { return textField_; }
    const std::shared_ptr<uikit::Button>& countryButton() const { return countryButton_; }  // phone only
    const std::shared_ptr<uikit::View>& boxView() const { return boxView_; }
    const std::shared_ptr<uikit::View>& lineView() const { return lineView_; }                // phone only
    const std::shared_ptr<CountryCodeListView>& countryList() const { return countryList_; }  // phone only

    // The country button's title ("" for the e-mail variant).
    std::string countryCode() const;
    void toggleCountryList();
    void showCountryList();
    void hideCountryList();

    void layoutSubviews() override;

    static constexpr double kCornerRadius = 12;

  private:
    explicit AccountInputView(std::int32_t viewType) : viewType_(viewType) {}
    void build();
    void applyViewType();

    std::int32_t viewType_;
    bool isShowList_ = false;
    std::shared_ptr<uikit::TextField> textField_;
    std::shared_ptr<uikit::Button> countryButton_;
    std::shared_ptr<uikit::View> boxView_;
    std::shared_ptr<uikit::View> lineView_;
    std::shared_ptr<CountryCodeListView> countryList_;
};

// The look both inputs share: the white box with its grey border, and a text field with its left margin and
// grey placeholder.
void styleInputBox(uikit::View& box);
std::shared_ptr<uikit::TextField> makeInputField(const std::string& placeholderKey,
                                                 uikit::KeyboardType keyboard, uikit::Size leftMargin);

}  // namespace corvane
