// The manager with the SDK's panels, played as a player: which panel opens when, what the game hears from the
// first-login panel and the user center, and what it must not hear.
#include "manager_fixture.h"

#include "platform/uikit/application.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/ui/game_popup_view_controller.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

namespace corvane::testing {
namespace {

namespace driver = uikit::driver;

class ManagerPanelsTest : public ManagerTest {
  protected:
    // The SDK's panel stack on the game's screen, if one is installed.
    std::shared_ptr<uikit::NavigationController> panelStack() {
        for (const auto& child : gameWindow()->rootViewController()->childViewControllers()) {
            if (auto stack = std::dynamic_pointer_cast<uikit::NavigationController>(child)) return stack;
        }
        return nullptr;
    }
    bool panelShown() { return panelStack() != nullptr; }
    // The first panel of the SDK's installed stack, when it is of this kind.
    template <class Panel>
    static std::shared_ptr<Panel> installed() {
        return std::dynamic_pointer_cast<Panel>(PopupPresenter::sharedManager().rootPanel());
    }

    static bool tap(const std::string& text) {
        driver::settle();
        auto view = driver::findText(text);
        bool tapped = view && driver::tap(*view);
        driver::settle();
        return tapped;
    }
    static bool typeInto(const std::string& id, const std::string& text) {
        auto field = std::dynamic_pointer_cast<uikit::TextField>(driver::findByAccessibilityId(id));
        return field && driver::typeInto(*field, text);
    }
    // Taps what carries this accessibility id (a panel's entry, a form's field or button) once the screen is
    // still, as a player waits for a panel to finish appearing.
    static bool tapControl(const std::string& id) {
        driver::settle();
        auto view = driver::findByAccessibilityId(id);
        return view && driver::tap(*view);
    }
};

TEST_F(ManagerPanelsTest, WithNobodyStoredTheFirstLoginPanelOpensAndAGuestKeepsIt) {
    initialise();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    ASSERT_TRUE(tap("Play as Guest")) << driver::describeScreen();
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    EXPECT_EQ(game->calls[0].data["success"], true);
    runFor(platform::seconds(2));
    EXPECT_TRUE(panelShown());  // the e-mail bind form follows on the same panel
}

TEST_F(ManagerPanelsTest, LogoutThenShowLoginOpensTheLoginPanel) {
    initialise();
    storeGuest();
    SDKManager::shared().logout();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    EXPECT_EQ(game->names(), std::vector<std::string>{"logoutFinished"});
}

TEST_F(ManagerPanelsTest, ASilentLoginTheServerRefusesOpensTheFirstLoginPanel) {
    initialise();
    const Value user = storeGuest();
    server->revokeSessions(platform::textForm(user["uid"]));
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    EXPECT_EQ(game->count("loginFinished"), 0);
}

// Only the answers the login flow acts on (203, 412) refuse the stored session. A busy or failing server
// answers with a JSON body too, "result" included, yet says nothing about the session: nothing opens, so the
// player cannot replace the stored guest with a new one from the panel, and the guest logs in once the server
// is well again.
TEST_F(ManagerPanelsTest, OnlyAnAnsweredRefusalOfTheSilentLoginOpensTheFirstLoginPanel) {
    initialise();
    const struct {
        const char* name;
        std::string answer;  // the body of the silent login's answer
        bool refusal;
    } cases[] = {
        {"session refused", R"({"code":203,"msg":"Invalid session.","result":{}})", true},
        {"code refused", R"({"code":412,"msg":"Wrong code.","result":{}})", true},
        {"too many connections",
         R"({"code":429,"msg":"Too many connections from this address at once.","result":{}})", false},
        {"server error", R"({"code":500,"msg":"Internal error.","result":{}})", false},
        {"unavailable without a result", R"({"code":503,"msg":"Busy."})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value guest = storeGuest();
        game->calls.clear();
        server->answerNext("/users/login", 1, c.answer);
        SDKManager::shared().showLogin();
        runFor(platform::seconds(5));
        EXPECT_EQ(panelShown(), c.refusal);
        EXPECT_TRUE(game->calls.empty());
        // Whatever the answer, the stored guest is kept.
        EXPECT_EQ(loadUserInfor()["uid"], guest["uid"]);
        PopupPresenter::dismissAnimated(false, nullptr);
        if (c.refusal) continue;
        // The server is well again: the same guest comes back.
        SDKManager::shared().showLogin();
        ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
        EXPECT_EQ(game->calls[0].data["user"]["uid"], guest["uid"]);
        EXPECT_FALSE(panelShown());
    }
}

TEST_F(ManagerPanelsTest, ASilentLoginThatNeverReachedTheServerOpensNothing) {
    initialise();
    storeGuest();
    server->httpStatusNext("/users/login", 1, 502);  // a gateway answering for a server it never reached
    SDKManager::shared().showLogin();
    runFor(platform::seconds(10));
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(game->calls.empty());
    EXPECT_TRUE(KeychainStore::loadObject(kUserInforKey));  // the session may still be good
}

// During maintenance every login ends at the notice, then the game's popup, whichever way the player came in:
// the manager's completion asks for them while the panel the player logged in from is still fading out.
TEST_F(ManagerPanelsTest, EveryKindOfLoginEndsAtTheMaintenanceNoticeThenTheGamePopup) {
    ASSERT_TRUE(server->patchConfigJson(R"({
        "activation": {"mtn": {"switch": 1, "hold": 30, "notice": "Back at noon"}},
        "popup": {"switch": 1, "tip": "Try our other game", "gamename": "Other", "closebtn": 1}})"));
    initialise();
    const struct {
        const char* name;
        std::function<void()> logIn;
    } logins[] = {
        {"silent, with the stored user",
         [&] {
             storeGuest();
             SDKManager::shared().showLogin();
         }},
        {"guest from the first-login panel",
         [&] {
             SDKManager::shared().showLogin();
             ASSERT_TRUE(runUntil([&] { return panelShown(); }));
             ASSERT_TRUE(tapControl("menu.guest")) << driver::describeScreen();
         }},
        {"e-mail from the first-login panel",
         [&] {
             SDKManager::shared().showLogin();
             ASSERT_TRUE(runUntil([&] { return panelShown(); }));
             ASSERT_TRUE(tapControl("menu.email")) << driver::describeScreen();
             driver::settle();
             ASSERT_TRUE(typeInto("form.account", "maintenance@example.com"));
             ASSERT_TRUE(tapControl("form.getCode"));
             ASSERT_TRUE(runUntil([&] { return server->latestCode("maintenance@example.com").has_value(); }));
             ASSERT_TRUE(typeInto("form.code", *server->latestCode("maintenance@example.com")));
             ASSERT_TRUE(tapControl("form.confirm"));
         }},
    };
    for (const auto& login : logins) {
        SCOPED_TRACE(login.name);
        SDKManager::shared().logout();
        game->calls.clear();
        login.logIn();
        ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
        // The notice comes first; the popup then takes its place (and the notice's count goes on).
        bool sawNotice = false;
        ASSERT_TRUE(runUntil([&] {
            sawNotice = sawNotice || installed<MaintenanceNoticeViewController>();
            return installed<GamePopupViewController>() != nullptr;
        })) << driver::describeScreen();
        EXPECT_TRUE(sawNotice);
        driver::settle();
        EXPECT_NE(driver::findText("Try our other game"), nullptr) << driver::describeScreen();
        // The popup's close button is the way back to the game.
        ASSERT_TRUE(tapControl("panel.close")) << driver::describeScreen();
        ASSERT_TRUE(runUntil([&] { return !panelShown(); }));
    }
}

// A panel the SDK could not show (another is up) changes nothing: the first-login panel still ignores taps
// on the dimmed background after the game asked for the user center, which would close on one.
TEST_F(ManagerPanelsTest, AUserCenterThatCannotShowLeavesTheFirstLoginPanelAsItWas) {
    initialise();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    driver::settle();
    SDKManager::shared().showUserCenter(RoleInfo{});
    driver::settle();
    ASSERT_NE(driver::findByAccessibilityId("menu.guest"), nullptr) << driver::describeScreen();
    EXPECT_EQ(driver::findByAccessibilityId("menu.switch"), nullptr);
    // The player taps the dimmed background beside the panel.
    uikit::Application::shared().tapAt({5, 5});
    driver::settle();
    runFor(platform::seconds(2));
    EXPECT_TRUE(panelShown());
    EXPECT_NE(driver::findByAccessibilityId("menu.guest"), nullptr) << driver::describeScreen();
}

TEST_F(ManagerPanelsTest, AFailedSwitchInTheUserCenterIsNotForwarded) {
    initialise();
    storeGuest();
    SDKManager::shared().showUserCenter(RoleInfo{});
    ASSERT_TRUE(runUntil([&] { return panelShown(); }));
    ASSERT_TRUE(tap("Switch Account")) << driver::describeScreen();
    ASSERT_TRUE(tap("Email")) << driver::describeScreen();
    ASSERT_TRUE(runUntil([&] { return driver::findByAccessibilityId("form.account") != nullptr; }));
    ASSERT_TRUE(typeInto("form.account", "nobody@example.com"));
    ASSERT_TRUE(typeInto("form.code", "000000"));  // no code was ever sent: the server refuses
    ASSERT_TRUE(tapControl("form.confirm"));
    runFor(platform::seconds(10));
    if (auto alert = driver::visibleAlert()) alert->tapAction(alert->actions().front()->title());
    runFor(platform::seconds(10));
    EXPECT_EQ(game->count("logoutFinished"), 0);
    EXPECT_EQ(game->count("loginFinished"), 0);
}

}  // namespace
}  // namespace corvane::testing
