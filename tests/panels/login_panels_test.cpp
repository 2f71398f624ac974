// The login-choice panels as a player meets them: the first-login panel, the user center with its bind and
// switch panels, driven through the screen against the sandbox server.
#include "panels_flow_fixture.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/uikit/safari_view_controller.h"
#include "sdk/account/google_login.h"
#include "sdk/panels/user_center.h"

namespace corvane::testing {
namespace {

// Only activates the SDK. Tests that need a stored user call createGuest themselves.
class LoginPanelsTest : public PanelsFlowTest {
  protected:
    void SetUp() override {
        PanelsFlowTest::SetUp();
        activate();
    }
};

// Type 4 is neither panel type: an empty title, no entries and no close button. The user center's
// title is the guest label followed by ": 0".
TEST_F(LoginPanelsTest, EachPanelTypeShowsItsTitleAndEntries) {
    const struct {
        std::int32_t type;
        std::string title;
        std::vector<std::string> entries;
        bool closeButton;
    } cases[] = {
        {kEntrancePanelLogin,
         text("请选择登录方式"),
         {text("邮箱文字"), text("苹果登录"), text("谷歌登录"), text("游客登录")},
         false},
        {kEntranceUserCenter,
         text("游客") + ": 0",
         {text("绑定文字"), text("切换文字"), text("联系文字"), text("官方社区")},
         true},
        {4, "", {}, false},
    };
    for (const auto& c : cases) {
        PanelCalls calls;
        // showChoice passes true to showPanel only for the user center.
        auto panel = showChoice(c.type, calls);
        EXPECT_EQ(panel->titleLabel()->text(), c.title) << c.type;
        EXPECT_EQ(entryTitles(), c.entries) << c.type;
        // closeButtonIfCreated stays null when the panel never built a close button.
        EXPECT_EQ(panel->closeButtonIfCreated() != nullptr, c.closeButton) << c.type;
        // Entries are 45 design points high, 30 in from each side, the first 12 below the header.
        if (!c.entries.empty()) {
            // The first of menuButtons is checked against design points converted by
            // ScreenScale::scaled, within 1e-3.
            const auto first = panel->menuButtons().front()->frame();
            EXPECT_NEAR(first.minX(), ScreenScale::scaled(30), 1e-3);
            EXPECT_NEAR(first.minY(), panel->headerView()->frame().maxY() + ScreenScale::scaled(12), 1e-3);
            EXPECT_NEAR(first.height(), ScreenScale::scaled(45), 1e-3);
        }
        // Removed without animation, so the next type is shown on an empty presenter.
        PopupPresenter::dismissAnimated(false, nullptr);
    }
}

// Only the dimmed background closes the user center: a tap on one of the panel's inert views (its title, its
// bare background) stays with the panel instead of travelling up the responder chain to the mask behind it.
TEST_F(LoginPanelsTest, TapsOnThePanelsInertViewsLeaveItOpen) {
    PanelCalls calls;
    auto panel = showChoice(kEntranceUserCenter, calls);
    // The background frame is in window coordinates, the same space tapAt uses. The second point
    // lies 4 points inside its bottom-left corner.
    const uikit::Rect background = panel->backgroundImageView()->frameInWindow();
    const struct {
        const char* name;
        uikit::Point point;
    } taps[] = {
        {"title", panel->titleLabel()->frameInWindow().center()},
        {"background below the entries", {background.minX() + 4, background.maxY() - 4}},
    };
    for (const auto& tap : taps) {
        // Labels failures with the tap's name.
        SCOPED_TRACE(tap.name);
        ASSERT_TRUE(uikit::driver::tapAt(tap.point));
        uikit::driver::settle();
        EXPECT_TRUE(presenter().isPanelInstalled());
        EXPECT_EQ(uikit::SafariViewController::shownURLs().size(), 0u);  // no entry was hit either
    }
    // The dimmed background around the panel still closes it.
    ASSERT_TRUE(uikit::driver::tapAt({2, 2}));
    uikit::driver::settle();
    EXPECT_FALSE(presenter().isPanelInstalled());
}

// A guest login on the first-login panel counts as one successful login carrying the stored
// record, not as a switch.
TEST_F(LoginPanelsTest, GuestFromTheFirstLoginPanelKeepsItOpenUnderTheEmailBindForm) {
    PanelCalls calls;
    auto panel = showChoice(kEntrancePanelLogin, calls);
    ASSERT_TRUE(tapEntry(text("游客登录")));
    ASSERT_TRUE(runUntil([&] { return calls.logins == 1; }));
    // Network first, then the UI, so the bind form pushed after the login answer is on top before
    // it is inspected.
    settleNetwork();
    uikit::driver::settle();
    EXPECT_EQ(calls.lastLoginType, kLoginTypeGuest);
    EXPECT_TRUE(calls.lastSuccess);
    EXPECT_EQ(calls.lastData, storedUser());
    EXPECT_EQ(calls.switches, 0);

    // Still up, with the e-mail bind form on top: no back button, a close button as the way out.
    ASSERT_TRUE(presenter().isPanelInstalled());
    auto form = topForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->entranceType, kEntranceBind);
    EXPECT_EQ(form->titleLabel()->text(), text("邮箱绑定文字"));
    EXPECT_FALSE(uikit::driver::isVisible(*form->backButton()));
    ASSERT_TRUE(form->closeButtonIfAdded());
    EXPECT_TRUE(uikit::driver::tap(*form->closeButtonIfAdded()));
    uikit::driver::settle();
    EXPECT_FALSE(presenter().isPanelInstalled());
}

// The switch entry swaps the user center's entries for the four login entries in place. A guest
// login from there is reported as a switch, with no login, and closes the stack.
TEST_F(LoginPanelsTest, GuestFromTheSwitchPanelReportsASwitchAndDismisses) {
    createGuest();
    PanelCalls calls;
    showChoice(kEntranceUserCenter, calls);
    ASSERT_TRUE(tapEntry(text("切换文字")));
    uikit::driver::settle();
    EXPECT_EQ(entryTitles(), (std::vector<std::string>{text("邮箱文字"), text("苹果登录"), text("谷歌登录"),
                                                       text("游客登录")}));
    ASSERT_TRUE(tapEntry(text("游客登录")));
    ASSERT_TRUE(runUntil([&] { return calls.switches == 1; }));
    settleNetwork();
    uikit::driver::settle();
    EXPECT_EQ(calls.logins, 0);
    EXPECT_FALSE(presenter().isPanelInstalled());
}

// Whether the second tap was taken is not asserted. Only one account creation and one login report
// may result.
TEST_F(LoginPanelsTest, ADoubleTapOnGuestCreatesOneAccount) {
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    auto guest = entry(text("游客登录"));
    ASSERT_TRUE(guest);
    EXPECT_TRUE(uikit::driver::tap(*guest));
    uikit::driver::tap(*guest);
    ASSERT_TRUE(runUntil([&] { return calls.logins >= 1; }));
    settleNetwork();
    EXPECT_EQ(requests("/users/create"), 1);
    EXPECT_EQ(calls.logins, 1);
}

// Every sign-in is bound: each entry is grey with interaction turned off. A tap on each must send
// no /users/vendor request and report no bind.
TEST_F(LoginPanelsTest, EverythingBoundShowsThreeGreyEntriesThatIgnoreTaps) {
    createGuest();
    storeUserWith({{"email", "p@example.com"}, {"apple", "001.apple"}, {"google", "p@gmail.com"}});
    PanelCalls calls;
    showChoice(kEntranceUserCenter, calls);
    ASSERT_TRUE(tapEntry(text("绑定文字")));
    uikit::driver::settle();
    const std::vector<std::string> bound{text("邮箱已绑"), text("AppleID已绑定"), text("Google已绑定")};
    ASSERT_EQ(entryTitles(), bound);
    // Counted before the taps, so only requests caused by them are measured.
    const int vendorBefore = requests("/users/vendor");
    std::vector<std::shared_ptr<MenuCell>> cells;
    for (const auto& title : bound) cells.push_back(entry(title));
    for (const auto& cell : cells) {
        ASSERT_TRUE(cell);
        const std::string title = cell->model().title;
        EXPECT_EQ(cell->backgroundColor(), UserCenter::kBoundGrey) << title;
        EXPECT_FALSE(cell->model().userInteractionEnabled) << title;
        uikit::driver::tap(*cell);
    }
    uikit::driver::settle();
    settleNetwork();
    // Nothing was pushed, signed in or sent.
    EXPECT_EQ(requests("/users/vendor"), vendorBefore);
    EXPECT_EQ(calls.binds, 0);
}

// setDevice supplies the Apple user that the bind sends. After the bind, the stored "apple" field
// holds that user, and the list shows the bound entry without reopening the panel.
TEST_F(LoginPanelsTest, AnAppleBindTurnsTheEntryGreyAtOnceAndASecondTapDoesNothing) {
    createGuest();
    setDevice({{"apple", {{"user", "000987.feedc0de.1234"}}}});
    PanelCalls calls;
    showChoice(kEntranceUserCenter, calls);
    ASSERT_TRUE(tapEntry(text("绑定文字")));
    uikit::driver::settle();
    ASSERT_TRUE(tapEntry("Apple ID"));
    ASSERT_TRUE(runUntil([&] { return calls.binds == 1; }));
    settleNetwork();
    uikit::driver::settle();
    EXPECT_TRUE(calls.lastSuccess);
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "apple")), "000987.feedc0de.1234");
    EXPECT_EQ(entryTitles(), (std::vector<std::string>{text("邮箱文字"), text("AppleID已绑定"), "Google"}));
    // The old live button is gone from the view: a tap where it was reaches the grey entry only.
    auto apple = entry(text("AppleID已绑定"));
    ASSERT_TRUE(apple);
    EXPECT_EQ(entry("Apple ID"), nullptr);
    // Counted after the bind, so a tap on the grey entry's centre must add nothing.
    const int vendorAfterBind = requests("/users/vendor");
    uikit::driver::tapAt(apple->frameInWindow().center());
    uikit::driver::settle();
    settleNetwork();
    EXPECT_EQ(requests("/users/vendor"), vendorAfterBind);
    EXPECT_EQ(calls.binds, 1);
}

// The GoogleService-Info.plist is written into the bundle before GoogleLogin::configure runs.
TEST_F(LoginPanelsTest, GoogleFromTheFirstLoginPanelLogsInOnceForADoubleTap) {
    setDevice({{"google", {{"email", "panel.player@gmail.com"}}}});
    const Value settings = {{"CLIENT_ID", "123-abc.apps.googleusercontent.com"},
                            {"REVERSED_CLIENT_ID", "com.googleusercontent.apps.123-abc"},
                            {"GOOGLE_APP_ID", "1:123:ios:def"},
                            {"PROJECT_ID", "corvane-tests"},
                            {"BUNDLE_ID", "com.corvane.tests"}};
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(bundlePath() + "/GoogleService-Info.plist",
                                                          platform::xmlPropertyList(settings)));
    GoogleLogin::configure();
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    auto google = entry(text("谷歌登录"));
    ASSERT_TRUE(google);
    // Two taps on the same entry must still produce one login report and one /users/login.
    uikit::driver::tap(*google);
    uikit::driver::tap(*google);
    ASSERT_TRUE(runUntil([&] { return calls.logins >= 1; }));
    settleNetwork();
    EXPECT_EQ(calls.logins, 1);
    EXPECT_EQ(calls.lastLoginType, kLoginTypeGoogle);
    EXPECT_EQ(requests("/users/login"), 1);
    // What the kit handed over went to the server, which believed it.
    const Value sent = platform::parseJSON(lastFields("/users/login").at("extension")).value_or(Value());
    EXPECT_FALSE(platform::textForm(platform::field(sent, "idToken")).empty()) << sent.dump();
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "google")), "panel.player@gmail.com");
}

// A kit that signs with a key the server does not trust signs nobody in: the panel stays, nothing is stored.
TEST_F(LoginPanelsTest, AnAppleSignInSignedWithAnUntrustedKeyLogsNobodyIn) {
    // The Apple sign-in is signed with the development key from the source tree, which the server
    // does not accept.
    setDevice({{"apple",
                {{"user", "000987.forged.1234"},
                 {"signingKey", std::string(CORVANE_SOURCE_DIR) + "/dev-keys/store-rsa2048-private.pem"}}}});
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    ASSERT_TRUE(tapEntry(text("苹果登录")));
    // Waits until the login request has gone out, then lets its answer arrive: no login is
    // reported and no user is stored.
    ASSERT_TRUE(runUntil([&] { return requests("/users/login") >= 1; }));
    settleNetwork();
    EXPECT_EQ(calls.logins, 0);
    EXPECT_FALSE(hasStoredUser());
}

// Only the https page is shown; a file address and an address containing a space open nothing.
TEST_F(LoginPanelsTest, ContactAndCommunityOpenOnlyWebAddresses) {
    createGuest();
    const struct {
        const char* name;
        std::string fansurl;
        bool opens;
    } cases[] = {
        {"https page", "https://fans.example.com/game", true},
        {"local file", "file:///etc/passwd", false},
        {"not an address", "https://exa mple.com", false},
    };
    for (const auto& c : cases) {
        Value config = loadConfigInfor();
        config["facebook"] = {{"fansurl", c.fansurl}};
        KeychainStore::saveObject(kConfigInforKey, config);
        PanelCalls calls;
        showChoice(kEntranceUserCenter, calls);
        // Counted before the tap, so only this case's page is checked.
        const std::size_t before = uikit::SafariViewController::shownURLs().size();
        ASSERT_TRUE(tapEntry(text("官方社区"))) << c.name;
        uikit::driver::settle();
        const auto& shown = uikit::SafariViewController::shownURLs();
        EXPECT_EQ(shown.size(), before + (c.opens ? 1 : 0)) << c.name;
        if (c.opens) {
            EXPECT_EQ(shown.back(), c.fansurl);
        }
        // Closes the Safari page presented over the host, then the panel, so the next case starts
        // bare.
        if (auto page = host->presentedViewController()) page->dismissViewControllerAnimated(false);
        PopupPresenter::dismissAnimated(false, nullptr);
    }
}

TEST_F(LoginPanelsTest, ADismissedStackIsReleasedWhileItsFlowStillRuns) {
    std::weak_ptr<LoginChoiceViewController> weakPanel;
    std::weak_ptr<AccountFormViewController> weakForm;
    PanelCalls calls;
    {
        auto panel = showChoice(kEntrancePanelLogin, calls);
        weakPanel = panel;
        ASSERT_TRUE(tapEntry(text("邮箱文字")));
        uikit::driver::settle();
        auto form = topForm();
        ASSERT_TRUE(form);
        weakForm = form;
        ASSERT_TRUE(typeInto("form.account", "released@example.com"));
        const std::string code = getCode("released@example.com");
        ASSERT_FALSE(code.empty());
        // The get-code countdown button is timing when the stack goes.
        EXPECT_TRUE(form->codeInput()->countdownButton()->hasTimer());
        ASSERT_TRUE(typeInto("form.code", code));
        tapConfirm();
    }
    // The login is in flight when the stack goes.
    PopupPresenter::dismissAnimated(false, nullptr);
    EXPECT_TRUE(weakPanel.expired());
    EXPECT_TRUE(weakForm.expired());
    settleNetwork();
    // The login itself succeeded (the flow stored the account), but its answer reached no panel.
    EXPECT_EQ(requests("/users/login"), 1);
    EXPECT_EQ(platform::textForm(platform::field(storedUser(), "email")), "released@example.com");
    // The login completion lived on the freed panel, so it never ran.
    EXPECT_EQ(calls.logins, 0);
}

}  // namespace
}  // namespace corvane::testing
