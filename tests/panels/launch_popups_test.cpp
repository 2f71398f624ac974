// The maintenance notice and the game popup after a login: their countdown, the order in which they appear,
// what the player can tap, and the popup's icon from addresses that are slow, huge, not an image or not http.
#include "panels_flow_fixture.h"

#include "platform/uikit/safari_view_controller.h"
#include "sdk/ui/game_popup_view_controller.h"
#include "sdk/ui/launch_popup_controller.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/ui_text.h"
#include "support/test_peer.h"

#include <chrono>

namespace corvane::testing {
namespace {

// Each test here starts with the SDK activated and a guest account stored, so the launch checks
// have a logged-in user record to read the popup from.
class LaunchPopupsTest : public PanelsFlowTest {
  protected:
    void SetUp() override {
        PanelsFlowTest::SetUp();
        activate();
        createGuest();
    }

    // Rewrites only the stored config's "mtn" entry and its "facebook" "fansurl", then saves the
    // record back under kConfigInforKey. The notice's facebook button opens that fans address.
    // Passing an empty Value leaves "mtn" empty, which is one of the switched-off cases.
    static void setMaintenance(const Value& mtn) {
        Value config = loadConfigInfor();
        config["mtn"] = mtn;
        config["facebook"] = {{"fansurl", "https://fans.example.com/game"}};
        KeychainStore::saveObject(kConfigInforKey, config);
    }

    // Merges a "popup" field into the stored user record. A login that replaces the record drops
    // it, so it has to be set again after such a login.
    static void setPopup(const Value& popup) { storeUserWith({{"popup", popup}}); }

    // A switched-on popup whose link is an itms-apps store address. The icon address is empty by
    // default, and the icon test passes its addresses here. closable becomes "closebtn".
    static Value popupRecord(const std::string& icon = "", bool closable = true) {
        return {{"switch", 1},
                {"tip", "A new adventure"},
                {"gamename", "Other Game"},
                {"gameicon", icon},
                {"url", "itms-apps://apps.apple.com/app/id1"},
                {"closebtn", closable}};
    }

    // The presenter's root panel cast to the wanted type, or null when nothing is installed or
    // another panel type is at the root. Tests compare these pointers to show that a panel was
    // kept rather than rebuilt.
    template <class Panel>
    std::shared_ptr<Panel> installed() {
        return std::dynamic_pointer_cast<Panel>(presenter().rootPanel());
    }

    // Returns a marker instead of failing when no notice is up, so a failed expectation shows what
    // was on screen.
    std::string countdownText() {
        auto notice = installed<MaintenanceNoticeViewController>();
        return notice ? notice->countdownLabel()->text() : "<no notice>";
    }
};

// The first read already shows one second off the hold: 3661 seconds is 1h 1m 1s, but half a
// second in the label reads 01:01:00, and a second later 01:00:59. The hold "2", given as a
// string, counts the same way as a number. For 0 and -5 no reads are made; only the panel's
// removal is checked.
TEST_F(LaunchPopupsTest, TheNoticeCountsDownFromItsHoldAndGoesAtZero) {
    const struct {
        Value hold;
        std::vector<std::string> shown;  // right after it is up, then after each second
    } cases[] = {
        {3661, {"01:01:00", "01:00:59"}},
        {"2", {"00:00:01", "00:00:00"}},
        {1, {"00:00:00"}},
        {0, {}},
        {-5, {}},
    };
    // The cases share one presenter. Each case's final wait for an empty presenter also clears it
    // for the next case, allowing up to 4000 seconds for the 3661-second hold.
    for (const auto& c : cases) {
        setMaintenance({{"switch", 1}, {"hold", c.hold}, {"notice", "Back soon"}});
        LaunchPopupController::checkLaunchPopups();
        // Starting half a second in puts every later read, one whole second apart, between two
        // ticks rather than on one.
        runFor(platform::seconds(0.5));
        for (const auto& text : c.shown) {
            EXPECT_EQ(countdownText(), text) << c.hold;
            runFor(platform::seconds(1));
        }
        // Gone at zero, not earlier.
        EXPECT_TRUE(runUntil([&] { return !presenter().isPanelInstalled(); }, platform::seconds(4000)))
            << c.hold;
    }
}

// The switch arrives as the string "1", the notice text is empty, and the hold 100000000000 is far
// above INT32_MAX (2147483647).
TEST_F(LaunchPopupsTest, TheNoticeShowsItsTextAndLeavesTheGameNoWayOut) {
    setMaintenance({{"switch", "1"}, {"hold", 100000000000LL}, {"notice", ""}});
    LaunchPopupController::checkLaunchPopups();
    runFor(platform::seconds(0.5));
    auto notice = installed<MaintenanceNoticeViewController>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->titleLabel()->text(), "Notice");
    EXPECT_EQ(notice->contentTextView()->text(), "");
    EXPECT_EQ(notice->time(), INT32_MAX);  // a hold past 32 bits is clamped, not wrapped
    // As in the countdown test, the label reads one second below the stored time half a second
    // after showing.
    EXPECT_EQ(countdownText(), MaintenanceCountdown::clockText(INT32_MAX - 1));
    EXPECT_FALSE(notice->showsBackButton());
    // The window corner lies on the dimmed area outside the notice. The notice staying the same
    // object shows that this tap neither closed nor replaced it.
    uikit::driver::tapAt({2, 2});
    uikit::driver::settle();
    EXPECT_EQ(installed<MaintenanceNoticeViewController>(), notice);

    // The fan page opens over it.
    ASSERT_TRUE(uikit::driver::tap(*notice->facebookButton()));
    uikit::driver::settle();
    // The Safari controller records each address it shows; back() is the latest one.
    EXPECT_EQ(uikit::SafariViewController::shownURLs().back(), "https://fans.example.com/game");
    // The fan page is presented over the notice, which remains the presenter's root.
    EXPECT_EQ(installed<MaintenanceNoticeViewController>(), notice);
}

// The three cases are the switch as the string "0", no switch key, and an empty "mtn". Each has a
// hold of 5 and must still install nothing. dump() names the failing case.
TEST_F(LaunchPopupsTest, SwitchesOffOrMissingShowNothing) {
    for (const Value& mtn : {Value{{"switch", "0"}, {"hold", 5}}, Value{{"hold", 5}}, Value()}) {
        setMaintenance(mtn);
        LaunchPopupController::checkLaunchPopups();
        uikit::driver::settle();
        EXPECT_FALSE(presenter().isPanelInstalled()) << mtn.dump();
    }
}

// After each kind of login, with both switches on: the notice, then the popup, one countdown, and the popup
// taken away when the notice's time is up. The manager dismisses the login stack and checks the popups inside
// the panel's login completion, so the popups' dismissal arrives while the panel that reported the login is
// still on its way out (a form closes the stack itself).
TEST_F(LaunchPopupsTest, BothSwitchesOnAfterEachKindOfLogin) {
    // A five-second hold is the window in which both panels must appear and then leave together.
    setMaintenance({{"switch", 1}, {"hold", 5}, {"notice", "Maintenance at noon"}});
    setPopup(popupRecord());
    // Copies the manager's reaction to a login: start an animated dismissal of the stack, then
    // check the popups while that dismissal is still running.
    auto afterLogin = [] {
        PopupPresenter::dismissAnimated(true, nullptr);
        LaunchPopupController::checkLaunchPopups();
    };
    // The automatic case calls afterLogin directly with no panel. The other two set onLogin, so
    // afterLogin runs inside the panel's login completion.
    const struct {
        const char* name;
        std::function<void(PanelCalls&)> login;
    } logins[] = {
        {"automatic", [&](PanelCalls&) { afterLogin(); }},
        {"guest from the first-login panel",
         [&](PanelCalls& calls) {
             calls.onLogin = afterLogin;
             showChoice(kEntrancePanelLogin, calls);
             ASSERT_TRUE(tapEntry(text("游客登录")));
             ASSERT_TRUE(runUntil([&] { return calls.logins == 1; }));
         }},
        {"e-mail from the first-login panel",
         [&](PanelCalls& calls) {
             calls.onLogin = afterLogin;
             showChoice(kEntrancePanelLogin, calls);
             ASSERT_TRUE(tapEntry(text("邮箱文字")));
             uikit::driver::settle();
             // getCode taps the form's get-code button and reads the code that the sandbox server
             // issued for this address.
             ASSERT_TRUE(typeInto("form.account", "popups@example.com"));
             ASSERT_TRUE(typeInto("form.code", getCode("popups@example.com")));
             tapConfirm();
             ASSERT_TRUE(runUntil([&] { return calls.logins == 1; }));
         }},
    };
    // Each login gets fresh counters.
    for (const auto& l : logins) {
        PanelCalls calls;
        l.login(calls);
        // The guest and e-mail logins replaced the stored user: the popup rides on the new record.
        setPopup(popupRecord());
        // Only the notice's arrival is awaited here. The popup is awaited after it, which checks
        // the order in which they appear.
        ASSERT_TRUE(runUntil([&] { return installed<MaintenanceNoticeViewController>() != nullptr; }))
            << l.name;
        auto notice = installed<MaintenanceNoticeViewController>();
        ASSERT_TRUE(runUntil([&] { return installed<GamePopupViewController>() != nullptr; })) << l.name;
        auto popup = installed<GamePopupViewController>();
        // The popup must hold the very countdown object the notice owns, so a single timer ends
        // both.
        ASSERT_TRUE(notice->countdown());
        EXPECT_EQ(popup->maintenanceCountdown, notice->countdown()) << l.name;
        uikit::driver::settle();
        EXPECT_EQ(installed<GamePopupViewController>(), popup) << l.name;  // built once, not once per fade
        // Waits, under runUntil's default limit, until the shared countdown's zero has removed
        // both panels.
        ASSERT_TRUE(runUntil([&] { return !presenter().isPanelInstalled(); })) << l.name;
        // Gone at the notice's zero, and nothing comes back.
        runFor(platform::seconds(10));
        EXPECT_FALSE(presenter().isPanelInstalled()) << l.name;
        // Drains requests still in flight before the next kind of login, so they cannot land in
        // its iteration.
        settleNetwork();
    }
}

// The notice's countdown must not take down a panel the player opened after the notice left.
TEST_F(LaunchPopupsTest, AtZeroTheCountLeavesAPanelThePlayerOpenedSince) {
    setMaintenance({{"switch", 1}, {"hold", 5}});
    LaunchPopupController::checkLaunchPopups();
    uikit::driver::settle();
    ASSERT_TRUE(installed<MaintenanceNoticeViewController>());
    // Only a weak pointer is kept, so the test holds nothing that would keep the countdown alive.
    std::weak_ptr<MaintenanceCountdown> count = installed<MaintenanceNoticeViewController>()->countdown();
    PanelCalls calls;
    PopupPresenter::dismissAnimated(false, nullptr);
    showChoice(kEntranceUserCenter, calls);
    // Ten seconds passes the five-second hold, so a countdown still running would have reached
    // zero.
    runFor(platform::seconds(10));
    EXPECT_TRUE(installed<LoginChoiceViewController>());
    // The notice went, and its count with it.
    EXPECT_TRUE(count.expired());
}

// Runs once with "closebtn" off and once with it on. Neither case lets the dimmed corner close the
// popup.
TEST_F(LaunchPopupsTest, ThePopupCloseButtonOnlyWhenAllowedAndItsLinks) {
    for (bool closable : {false, true}) {
        setPopup(popupRecord("", closable));
        LaunchPopupController::showGamePopupIfNeeded();
        uikit::driver::settle();
        auto popup = installed<GamePopupViewController>();
        ASSERT_TRUE(popup);
        EXPECT_EQ(uikit::driver::findText("Other Game") != nullptr, true);
        EXPECT_EQ(popup->contentTextView()->text(), "A new adventure");
        uikit::driver::tapAt({2, 2});
        uikit::driver::settle();
        EXPECT_EQ(installed<GamePopupViewController>(), popup);
        // The close button is found by its "panel.close" accessibility id and exists only when
        // closing is allowed.
        EXPECT_EQ(byId("panel.close") != nullptr, closable);
        if (closable) {
            // The count is taken before the tap, so the check is exactly one new opening, made
            // through the application rather than a Safari view.
            const std::size_t opened = uikit::Application::shared().openedURLs().size();
            ASSERT_TRUE(uikit::driver::tap(*popup->clickDownView()));
            EXPECT_EQ(uikit::Application::shared().openedURLs().size(), opened + 1);
            EXPECT_EQ(uikit::Application::shared().openedURLs().back(), "itms-apps://apps.apple.com/app/id1");
            ASSERT_TRUE(uikit::driver::tap(*byId("panel.close")));
            uikit::driver::settle();
            EXPECT_FALSE(presenter().isPanelInstalled());
        } else {
            // A popup that cannot be closed is removed through the presenter, so the next case
            // starts empty.
            PopupPresenter::dismissAnimated(false, nullptr);
        }
    }
}

TEST_F(LaunchPopupsTest, ThePopupIconFromSlowHugeOrNonImageAddressesStaysBlank) {
    // Real PNG bytes from the bundled resources, served under several paths.
    const auto png = ui::resourceImage("Qliconclose.png")->data();
    ASSERT_FALSE(png.empty());
    // A local peer answers by path, always labelled image/png. Unknown paths get an empty body.
    TestPeer peer;
    peer.setHandler([&](const TestPeer::Request& request) {
        TestPeer::Answer answer;
        answer.contentType = "image/png";
        if (request.path == "/icon.png") answer.body.assign(png.begin(), png.end());
        if (request.path == "/slow.png") {
            answer.body.assign(png.begin(), png.end());
            // The 2500 ms delay is past the one-second request timeout set below, so the fetch
            // times out.
            answer.delay = std::chrono::milliseconds(2500);
        }
        if (request.path == "/huge.png") {
            answer.body.assign(png.begin(), png.end());
            // Pads the PNG with 'x' to 1024 bytes over kMaxIconBytes.
            answer.body.resize(GamePopupViewController::kMaxIconBytes + 1024, 'x');
        }
        // Claims image/png but carries HTML.
        if (request.path == "/text.png") answer.body = "<html>not a picture</html>";
        return answer;
    });
    platform::net::URLSession::setRequestTimeout(std::chrono::seconds(1));
    const struct {
        std::string address;
        bool shown;
    } cases[] = {
        {peer.baseUrl() + "/icon.png", true},  {peer.baseUrl() + "/slow.png", false},
        {peer.baseUrl() + "/huge.png", false}, {peer.baseUrl() + "/text.png", false},
        {"file:///etc/passwd", false},         {"ftp://127.0.0.1/icon.png", false},
    };
    for (const auto& c : cases) {
        setPopup(popupRecord(c.address));
        LaunchPopupController::showGamePopupIfNeeded();
        uikit::driver::settle();
        auto popup = installed<GamePopupViewController>();
        ASSERT_TRUE(popup) << c.address;
        // Waits for the fetch to settle, so the image check does not race it.
        ASSERT_TRUE(runUntil([&] { return !popup->isLoadingIcon(); })) << c.address;
        const auto& image = popup->iconView()->image();
        EXPECT_EQ(image != nullptr, c.shown) << c.address;
        // The accent background is there whether or not an image arrived.
        EXPECT_EQ(popup->iconView()->backgroundColor(), GamePopupViewController::kAccent);
        // The rest of the popup works whatever became of the icon.
        EXPECT_NE(uikit::driver::findText("Other Game"), nullptr);
        PopupPresenter::dismissAnimated(false, nullptr);
    }
}

}  // namespace
}  // namespace corvane::testing
