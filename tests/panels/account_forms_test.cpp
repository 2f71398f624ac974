// The e-mail and phone forms driven as a player: type the address or number, get a code from the sandbox
// server, confirm; the countdown of the get-code button; the country list.
#include "panels_flow_fixture.h"

#include "platform/uikit/application.h"
#include "sdk/ui/country_code_list_view.h"

namespace corvane::testing {
namespace {

class AccountFormsTest : public PanelsFlowTest {
  protected:
    void SetUp() override {
        PanelsFlowTest::SetUp();
        activate();
    }

    // A form pushed over a first-login panel, as the menus push it.
    std::shared_ptr<AccountFormViewController> pushForm(LoginType type, EntranceType entrance,
                                                        PanelCalls& calls) {
        auto root = showChoice(kEntrancePanelLogin, calls);
        auto form = std::make_shared<AccountFormViewController>();
        form->entranceType = entrance;
        form->setType(type);
        // All three completions hold calls by reference, so calls must outlive the form; each test
        // declares it before calling pushForm.
        form->accountLoginCompletion = [&calls](EntranceType, const Value& data, bool success) {
            ++calls.logins;
            calls.lastData = data;
            calls.lastSuccess = success;
        };
        form->accountBindCompletion = [&calls](EntranceType, const Value& data, bool success) {
            ++calls.binds;
            calls.lastData = data;
            calls.lastSuccess = success;
        };
        form->accountSwitchCompletion = [&calls](EntranceType, const Value& data, bool success) {
            ++calls.switches;
            calls.lastData = data;
            calls.lastSuccess = success;
        };
        root->navigationController()->pushViewController(form, false);
        // Lets the push finish, so the test can find the form's views by id.
        uikit::driver::settle();
        return form;
    }

    static std::string buttonTitle(const std::string& id) {
        auto button = std::dynamic_pointer_cast<uikit::Button>(byId(id));
        return button ? button->currentTitle() : "<none>";
    }
};

TEST_F(AccountFormsTest, EmailLoginFromTheFirstLoginPanelWithACodeFromTheServer) {
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    ASSERT_TRUE(tapEntry(text("邮箱文字")));
    uikit::driver::settle();
    auto form = topForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->titleLabel()->text(), text("邮箱登录文字"));
    EXPECT_TRUE(form->showsBackButton());
    // The email form offers the e-mail keyboard.
    EXPECT_EQ(form->accountInput()->textField()->keyboardType, uikit::KeyboardType::EmailAddress);

    ASSERT_TRUE(typeInto("form.account", "new.player@example.com"));
    const std::string code = getCode("new.player@example.com");
    ASSERT_FALSE(code.empty());
    // The code request for an e-mail account carries type 2.
    EXPECT_EQ(lastFields("/users/sendVerifyCode").at("type"), "2");
    ASSERT_TRUE(typeInto("form.code", code));
    tapConfirm();
    ASSERT_TRUE(runUntil([&] { return calls.logins == 1; }));
    settleNetwork();
    uikit::driver::settle();
    EXPECT_TRUE(calls.lastSuccess);
    EXPECT_EQ(calls.lastLoginType, kLoginTypeEmail);
    // The confirmed address is kept with the stored user.
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "email")), "new.player@example.com");
    // The login dismisses the whole stack.
    EXPECT_FALSE(presenter().isPanelInstalled());
}

TEST_F(AccountFormsTest, PhoneBindFormSendsTheCountryCodeDigits) {
    createGuest();
    PanelCalls calls;
    auto form = pushForm(kLoginTypePhone, kEntranceBind, calls);
    EXPECT_EQ(form->titleLabel()->text(), text("手机绑定文字"));
    ASSERT_TRUE(form->accountInput()->countryButton());
    EXPECT_EQ(form->accountInput()->textField()->keyboardType, uikit::KeyboardType::PhonePad);
    EXPECT_EQ(form->codeInput()->textField()->keyboardType, uikit::KeyboardType::NumberPad);

    // The list opens from behind the box, Korea first.
    ASSERT_TRUE(uikit::driver::tap(*form->accountInput()->countryButton()));
    uikit::driver::settle();
    EXPECT_TRUE(form->accountInput()->isShowList());
    const auto& rows = form->accountInput()->countryList()->dataSource;
    ASSERT_GE(rows.size(), 2u);
    // Korea's +82 heads the list.
    EXPECT_EQ(rows.front().code, "+82");
    // Choosing Korea puts its code on the button and closes the list; the requests carry its digits.
    form->accountInput()->countryList()->tableView()->selectRow({0, 0});
    uikit::driver::settle();
    EXPECT_FALSE(form->accountInput()->isShowList());
    EXPECT_EQ(form->accountInput()->countryCode(), "+82");
    // The requests carry the country code without its '+'.
    const std::string digits = "82";

    ASSERT_TRUE(typeInto("form.account", "1012345678"));
    const std::string code = getCode("1012345678");
    EXPECT_EQ(lastFields("/users/sendVerifyCode").at("code"), digits);
    // The code request for a phone number carries type 0.
    EXPECT_EQ(lastFields("/users/sendVerifyCode").at("type"), "0");
    ASSERT_TRUE(typeInto("form.code", code));
    tapConfirm();
    ASSERT_TRUE(runUntil([&] { return calls.binds == 1; }));
    settleNetwork();
    // The bind request carries the country code in the account's extension, not as a field of its own.
    const auto fields = lastFields("/users/vendor");
    ASSERT_EQ(fields.count("extension"), 1u);
    // extension is JSON text holding the digits of the code and the number.
    const auto extension = platform::parseJSON(fields.at("extension"));
    ASSERT_TRUE(extension);
    EXPECT_EQ(platform::textForm(platform::field(*extension, "code")), digits);
    EXPECT_EQ(platform::textForm(platform::field(*extension, "mobile")), "1012345678");
    // No chkbind field is sent with the bind.
    EXPECT_EQ(fields.count("chkbind"), 0u);
    EXPECT_TRUE(calls.lastSuccess);
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "mobile")), "1012345678");
}

TEST_F(AccountFormsTest, PhoneLoginReportsALoginNotABind) {
    PanelCalls calls;
    pushForm(kLoginTypePhone, kEntrancePanelLogin, calls);
    ASSERT_TRUE(typeInto("form.account", "1099990000"));
    const std::string code = getCode("1099990000");
    ASSERT_TRUE(typeInto("form.code", code));
    tapConfirm();
    ASSERT_TRUE(runUntil([&] { return calls.logins + calls.binds > 0; }));
    settleNetwork();
    EXPECT_EQ(calls.logins, 1);
    // With the panel-login entrance, only the login completion runs.
    EXPECT_EQ(calls.binds, 0);
    EXPECT_TRUE(calls.lastSuccess);
}

TEST_F(AccountFormsTest, ConfirmNeedsAnAccountAndACode) {
    PanelCalls calls;
    auto form = pushForm(kLoginTypeEmail, kEntrancePanelLogin, calls);
    tapConfirm();
    // Confirming with empty fields moves the focus to the account field.
    EXPECT_TRUE(form->accountInput()->textField()->isFirstResponder());
    ASSERT_TRUE(typeInto("form.account", "someone@example.com"));
    tapConfirm();
    ASSERT_TRUE(typeInto("form.account", "not-an-address"));
    ASSERT_TRUE(typeInto("form.code", "123456"));
    const std::size_t mark = toastMark();
    tapConfirm();
    settleNetwork();
    EXPECT_EQ(requests("/users/login"), 0);
    // An invalid address with a code sends no login request and shows no toast.
    EXPECT_TRUE(toastMessagesSince(mark).empty());

    // Asking for a code without an account says so and sends nothing.
    form->accountInput()->textField()->setText("");
    ASSERT_TRUE(uikit::driver::tap(*byId("form.getCode")));
    settleNetwork();
    // With the account cleared, the get-code tap shows one toast and sends no code request.
    EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("验证码发送失败")});
    EXPECT_EQ(requests("/users/sendVerifyCode"), 0);
}

TEST_F(AccountFormsTest, TheCountdownRunsFrom120AndCatchesUpTheBackgroundOnce) {
    PanelCalls calls;
    auto form = pushForm(kLoginTypeEmail, kEntranceBind, calls);
    ASSERT_TRUE(typeInto("form.account", "count@example.com"));
    getCode("count@example.com");
    auto button = form->codeInput()->countdownButton();
    const std::string suffix = "s " + text("后获取");
    // The countdown starts at 120, the button is disabled, and the focus moves to the code field.
    EXPECT_EQ(button->currentTitle(), "120" + suffix);
    EXPECT_FALSE(button->isUserInteractionEnabled());
    EXPECT_TRUE(form->codeInput()->textField()->isFirstResponder());

    runFor(platform::seconds(10));
    EXPECT_EQ(button->currentTitle(), "110" + suffix);

    // 30 seconds away: no tick fires meanwhile, and coming back subtracts them once.
    uikit::Application::shared().enterBackground();
    const std::string frozen = button->currentTitle();
    runFor(platform::seconds(30));
    EXPECT_EQ(button->currentTitle(), frozen);
    uikit::Application::shared().enterForeground();
    // Back in the foreground, the 30 s are subtracted in one step: 110 − 30 = 80.
    EXPECT_EQ(button->currentTitle(), "80" + suffix);
    runFor(platform::seconds(1));
    EXPECT_EQ(button->currentTitle(), "79" + suffix);

    runFor(platform::seconds(79));
    // After 79 more seconds the count reaches zero: the button shows its get-code title, is
    // enabled again and holds no timer.
    EXPECT_EQ(button->currentTitle(), text("获取验证码"));
    EXPECT_TRUE(button->isUserInteractionEnabled());
    EXPECT_FALSE(button->hasTimer());
}

TEST_F(AccountFormsTest, ADoubleTapOnGetCodeSendsOneRequestAndStartsOneCountdown) {
    PanelCalls calls;
    auto form = pushForm(kLoginTypeEmail, kEntranceBind, calls);
    ASSERT_TRUE(typeInto("form.account", "double@example.com"));
    auto button = form->codeInput()->countdownButton();
    uikit::driver::tap(*button);
    uikit::driver::tap(*button);
    ASSERT_TRUE(runUntil([&] { return button->haveBeenIn(); }));
    settleNetwork();
    // The second tap, made while the first request is still sending, sends no second request.
    EXPECT_EQ(requests("/users/sendVerifyCode"), 1);
    // A restart from code cancels the running timer instead of adding one: the count keeps one-second pace.
    button->startCountDown();
    runFor(platform::seconds(5));
    // One timer gives 120 − 5 = 115 after 5 s; two timers would have given 110.
    EXPECT_EQ(button->currentTitle(), "115s " + text("后获取"));
}

TEST_F(AccountFormsTest, TheCountdownTitleShowsTheLocalizedTextAsItIsNeverAsAFormat) {
    auto button = CountdownButton::create();
    button->sendingTitleText = "%d%@%s later";
    // The number and "s " come first, then the title text exactly as written, with its % sequences
    // shown literally.
    EXPECT_EQ(button->sendingTitle(42), "42s %d%@%s later");
}

TEST_F(AccountFormsTest, CountryListsFromTheServerAreReadSafely) {
    const struct {
        const char* name;
        Value list;
        std::vector<std::string> rows;
        std::string firstCode;
    } cases[] = {
        {"korea first, later one on top",
         Value::array({{{"en", "Japan"}, {"code", "+81"}},
                       {{"en", "Korea"}, {"code", "+82"}},
                       {{"en", "Korea (2)"}, {"code", "+82"}}}),
         {"Korea (2)(+82)", "Korea(+82)", "Japan(+81)"},
         "+81"},
        {"malformed entries skipped",
         Value::array({"text",
                       7,
                       {{"en", "NoCode"}},
                       {{"en", 1}, {"code", "+1"}},
                       {{"en", "Spain"}, {"code", "+34"}}}),
         {"Spain(+34)"},
         "+34"},
    };
    for (const auto& c : cases) {
        KeychainStore::saveObject(kCountryCodeKey, c.list);
        auto input = AccountInputView::phoneInputView();
        EXPECT_EQ(input->countryCode(), c.firstCode) << c.name;
        std::vector<std::string> rows;
        for (const auto& entry : input->countryList()->dataSource)
            rows.push_back(entry.en + "(" + entry.code + ")");
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // An empty array, or an object instead of an array, gives no rows.
    EXPECT_TRUE(CountryCodeListView::orderedEntries(Value::array()).empty());
    EXPECT_TRUE(CountryCodeListView::orderedEntries(Value::object()).empty());
}

TEST_F(AccountFormsTest, ADismissedFormTakesItsCountdownAlong) {
    PanelCalls calls;
    std::weak_ptr<CountdownButton> weakButton;
    {
        auto form = pushForm(kLoginTypeEmail, kEntranceBind, calls);
        ASSERT_TRUE(typeInto("form.account", "gone@example.com"));
        getCode("gone@example.com");
        weakButton = form->codeInput()->countdownButton();
        ASSERT_TRUE(weakButton.lock()->hasTimer());
    }
    PopupPresenter::dismissAnimated(false, nullptr);
    // Dismissing the stack frees the button along with its running timer.
    EXPECT_TRUE(weakButton.expired());
    // Its observers went with it: the application's notifications reach nothing that is gone.
    uikit::Application::shared().enterBackground();
    uikit::Application::shared().enterForeground();
    runFor(platform::seconds(200));
}

}  // namespace
}  // namespace corvane::testing
