// AccountFormViewController: the e-mail and phone forms in which the player types an address or a number,
// asks for a verification code and confirms, to log in (entrance 5), bind (2) or switch (3). Pushed onto the
// panel stack by the login, bind and switch menus and after a guest login (the e-mail bind form with its
// close button). It runs the account flows and reports through its three completions; while a flow it started
// runs, its confirm button and its get-code button ignore taps. Main thread only.
#pragma once

#include "platform/foundation/values.h"
#include "sdk/account/login_type.h"
#include "sdk/ui/account_input_view.h"
#include "sdk/ui/panel_view_controller.h"
#include "sdk/ui/verify_code_input_view.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class AccountFormViewController : public PanelViewController {
  public:
    using PanelResult =
        std::function<void(EntranceType entranceType, const platform::Value& data, bool success)>;

    AccountFormViewController() = default;
    std::string typeName() const override { return "AccountFormViewController"; }

    // The form's login type (5 phone, 6 e-mail); setting it also sets the title for the entrance in force.
    LoginType type() const { return type_; }
    void setType(LoginType type);
    EntranceType entranceType = kEntrancePanelLogin;

    PanelResult accountSwitchCompletion;
    PanelResult accountLoginCompletion;
    PanelResult accountBindCompletion;

    // Created on first use: the phone variant when the type is 5 at that moment.
    const std::shared_ptr<AccountInputView>& accountInput();
    const std::shared_ptr<VerifyCodeInputView>& codeInput();
    const std::shared_ptr<uikit::Button>& confirmButton();
    const std::shared_ptr<uikit::Button>& closeButtonIfAdded() const { return closeButton_; }

    void setupViews() override;
    void submit();
    void sendCode();
    // The close button of the bind form that follows a guest login.
    void addCloseButton();
    void closePanel();

    bool isFlowRunning() const { return flowRunning_; }
    bool isCodeRequestRunning() const { return codeRequestRunning_; }

    void touchesEnded(const uikit::Touch& touch) override;
    void viewWillLayoutSubviews() override;

    // The title key for a login type and entrance.
    static const char* titleKey(LoginType type, EntranceType entrance);

  private:
    void layoutForm();
    void report(EntranceType entrance, std::int64_t code, const platform::Value& data, bool success);

    LoginType type_ = kLoginTypeEmail;
    std::shared_ptr<AccountInputView> accountInput_;
    std::shared_ptr<VerifyCodeInputView> codeInput_;
    std::shared_ptr<uikit::Button> confirmButton_;
    std::shared_ptr<uikit::Button> closeButton_;
    bool flowRunning_ = false;
    bool codeRequestRunning_ = false;
};

// The digits of a country-code text ("+82" → "82").
std::string countryCodeDigits(const std::string& code);

}  // namespace corvane
