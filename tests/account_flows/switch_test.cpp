// Switching accounts: the check, the confirmation when the current account would be lost, the direct switch
// when it can be reached again, and what a failed switch tells the player.
#include "account_flows_fixture.h"

#include <chrono>

namespace corvane::testing {
namespace {

// kTarget is the address of the account every switch test moves to; SetUp creates it on the
// server.
constexpr const char* kTarget = "target@example.com";

class SwitchTest : public AccountFlowsTest {
  protected:
    // The order matters: the target is logged in first, then time moves on so a new code can be
    // requested for the same address, and only then is the guest created, so the guest is the
    // stored user when each test begins.
    void SetUp() override {
        AccountFlowsTest::SetUp();
        activate();
        // The account to switch to exists already: it was created by an e-mail login on another device.
        FlowAnswer created;
        AccountService::loginEmail(kTarget, requestCode(kTarget, kEntrancePanelLogin), kEntrancePanelLogin,
                                   record(created));
        waitFor(created);
        ASSERT_TRUE(created.success);
        // target keeps the target account's data, so tests can compare its uid after a switch.
        target = created.data;
        server->advanceTime(std::chrono::minutes(1));  // past the interval between two codes for one address
        guest = createGuest();
    }

    // The switch form's submit: a fresh code for the target, then submitEmail with entrance 3.
    void submitSwitch(FlowAnswer& answer) {
        const std::string code = requestCode(kTarget, kEntranceSwitch);
        AccountService::submitEmail(kTarget, code, kEntranceSwitch, record(answer));
        // Waits until the switch's /users/vendor check has been sent, meaning the count rises past
        // vendorBefore; tests that made vendor requests earlier, through bind, set vendorBefore
        // first so those requests don't end the wait at once.
        ASSERT_TRUE(runUntil([&] { return requests("/users/vendor") > vendorBefore; }));
    }

    std::shared_ptr<uikit::AlertController> waitForAlert() {
        // runUntil's result is ignored on purpose: a null return tells the caller no alert
        // appeared, and settle lets the presentation finish before the alert is read.
        runUntil([] { return uikit::driver::visibleAlert() != nullptr; });
        uikit::driver::settle();
        return uikit::driver::visibleAlert();
    }

    Value target;
    Value guest;
    // vendorBefore is the /users/vendor count that submitSwitch must exceed; it is 0 until a test
    // sets it.
    int vendorBefore = 0;
};

TEST_F(SwitchTest, GuestWithoutSignInIsAskedFirstAndCancellingSendsNothing) {
    FlowAnswer answer;
    submitSwitch(answer);
    const auto check = server->lastRequest("/users/vendor");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->fields.at("chkbind"), "1");
    EXPECT_EQ(check->fields.at("uid"), kTarget);
    EXPECT_EQ(check->fields.at("type"), "email");
    // The check carries chkbind 1, the target as uid and no token header, so it asks about the
    // address without sending the guest's session.
    EXPECT_EQ(check->tokenHeader, "");

    auto alert = waitForAlert();
    ASSERT_TRUE(alert) << uikit::driver::describeScreen();
    ASSERT_TRUE(alert->attributedMessage());
    const auto& warning = *alert->attributedMessage();
    EXPECT_EQ(warning.string(), text("切换丢失提示"));
    // The English warning: the part that says what is lost is red.
    EXPECT_EQ(warning.rangesWithColor(uikit::Color::redColor()), (std::vector<uikit::TextRange>{{58, 13}}));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), text("确定"));
    EXPECT_EQ(alert->actions()[1]->title(), text("取消"));

    const int loginsBefore = requests("/users/login");
    ASSERT_TRUE(uikit::driver::tapAlertAction(text("取消")));
    uikit::driver::settle();
    settleNetwork();
    // Cancelling sends no login, keeps the guest and never calls the completion.
    EXPECT_EQ(requests("/users/login"), loginsBefore);
    EXPECT_EQ(storedUser(), guest);
    EXPECT_EQ(answer.calls, 0);
    EXPECT_FALSE(uikit::driver::visibleAlert());
}

TEST_F(SwitchTest, ConfirmedSwitchLogsIntoTheTargetAccount) {
    FlowAnswer answer;
    submitSwitch(answer);
    ASSERT_TRUE(waitForAlert());
    const std::size_t mark = toastMark();
    ASSERT_TRUE(uikit::driver::tapAlertAction(text("确定")));
    waitFor(answer);
    EXPECT_EQ(answer.entrance, kEntranceSwitch);
    EXPECT_EQ(answer.code, 200);
    EXPECT_TRUE(answer.success);
    const auto login = lastFields("/users/login");
    EXPECT_EQ(login.at("type"), "email");
    EXPECT_EQ(login.at("username"), kTarget);
    EXPECT_EQ(storedUser(), answer.data);
    // After the confirmed login, the stored user is the account created in SetUp, compared by uid.
    EXPECT_EQ(storedUser()["uid"], target["uid"]);
    EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("切换成功")});
}

TEST_F(SwitchTest, ConfirmedSwitchThatFailsShowsTheServerMessage) {
    FlowAnswer answer;
    submitSwitch(answer);
    ASSERT_TRUE(waitForAlert());
    // The failure is queued after the alert is up, so only the login sent on confirmation fails,
    // and the earlier check is unaffected.
    server->failNext("/users/login", 1, 500, "database down");
    const std::size_t mark = toastMark();
    ASSERT_TRUE(uikit::driver::tapAlertAction(text("确定")));
    waitFor(answer);
    EXPECT_EQ(answer.entrance, kEntranceSwitch);
    EXPECT_EQ(answer.code, 500);
    EXPECT_FALSE(answer.success);
    // The confirmed switch explains every failure with the server's message, once.
    EXPECT_EQ(toastMessagesSince(mark), (std::vector<std::string>{"database down"}));
    EXPECT_EQ(storedUser(), guest);
}

TEST_F(SwitchTest, AccountWithPhoneBoundSwitchesAtOnce) {
    ASSERT_TRUE(bind("1077700001", true).success);
    // bind's own vendor requests are counted here, so submitSwitch waits for the switch's check
    // rather than for one of those.
    vendorBefore = requests("/users/vendor");
    const int loginsBefore = requests("/users/login");
    const std::size_t mark = toastMark();
    FlowAnswer answer;
    submitSwitch(answer);
    waitFor(answer);
    EXPECT_FALSE(uikit::driver::visibleAlert());
    // Exactly one login is sent, with no alert in between.
    EXPECT_EQ(requests("/users/login"), loginsBefore + 1);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(storedUser()["uid"], target["uid"]);
    // Only the last toast is checked, because other toasts may come before it.
    EXPECT_EQ(toastMessagesSince(mark).back(), text("切换成功"));
}

TEST_F(SwitchTest, PhoneSwitchChecksTheNumber) {
    // The guest gets an e-mail sign-in first, so the phone switch goes through without stopping at
    // the confirmation and waitFor can finish without a tap.
    ASSERT_TRUE(bind("guest@example.com").success);
    const std::string code = requestCode("1088800001", kEntranceSwitch, true);
    FlowAnswer answer;
    AccountService::submitPhone("1088800001", "82", code, kEntranceSwitch, record(answer));
    waitFor(answer);
    const auto check = server->lastRequest("/users/vendor");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->fields.at("chkbind"), "1");
    EXPECT_EQ(check->fields.at("uid"), "1088800001");
    EXPECT_EQ(check->fields.at("type"), "mobile");
    EXPECT_EQ(check->tokenHeader, "");
    // Not linked yet (203 on the check): the switch's login creates the phone account.
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(storedUser()["mobile"], "1088800001");
    // A new account was made, so its uid differs from the guest's.
    EXPECT_NE(storedUser()["uid"], guest["uid"]);
}

TEST_F(SwitchTest, FailedDirectSwitchExplainsOnlyALinkedElsewhere) {
    ASSERT_TRUE(bind("1077700002", true).success);
    const struct {
        int code;
        std::string message;
        std::vector<std::string> toasts;
    } cases[] = {
        // One toast per failure: the server's reason when it gives one, else the switch's own text.
        {431, "linked to another account", {"linked to another account"}},
        {500, "database down", {"database down"}},
        {203, "session refused", {text("切换提示")}},
    };
    // before is read after bind, so each failed switch must leave the bound guest exactly as it
    // was.
    const Value before = storedUser();
    for (const auto& c : cases) {
        // Each round needs a new code for kTarget, so time moves past the interval between two
        // codes before the request.
        server->advanceTime(std::chrono::minutes(1));
        vendorBefore = requests("/users/vendor");
        FlowAnswer answer;
        const std::string code = requestCode(kTarget, kEntranceSwitch);
        // The failure is queued after requestCode and applies to the switch's login only.
        server->failNext("/users/login", 1, c.code, c.message);
        const std::size_t mark = toastMark();
        AccountService::submitEmail(kTarget, code, kEntranceSwitch, record(answer));
        waitFor(answer);
        EXPECT_EQ(answer.entrance, kEntranceSwitch) << c.code;
        EXPECT_EQ(answer.code, c.code);
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(toastMessagesSince(mark), c.toasts) << c.code;
        EXPECT_EQ(storedUser(), before) << c.code;
    }
}

TEST_F(SwitchTest, AWrongCodeOnTheCheckEndsTheSwitchWithoutAConfirmation) {
    const std::string code = requestCode(kTarget, kEntranceSwitch);
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const int loginsBefore = requests("/users/login");
    const std::size_t mark = toastMark();
    FlowAnswer answer;
    AccountService::submitEmail(kTarget, wrong, kEntranceSwitch, record(answer));
    waitFor(answer);
    uikit::driver::settle();
    EXPECT_FALSE(uikit::driver::visibleAlert());
    // The check's 412 ends the flow with a single completion call; no confirmation is shown and no
    // login is sent.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.entrance, kEntranceSwitch);
    EXPECT_EQ(answer.code, 412);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(toastMessagesSince(mark),
              std::vector<std::string>{"The verification code is wrong or has expired."});
    EXPECT_EQ(requests("/users/login"), loginsBefore);
    EXPECT_EQ(storedUser(), guest);
}

TEST_F(SwitchTest, ASwitchWhoseConfirmationCannotBeShownFails) {
    window->setHidden(true);  // no key window: nothing to present the confirmation on
    const std::string code = requestCode(kTarget, kEntranceSwitch);
    const int loginsBefore = requests("/users/login");
    const std::size_t mark = toastMark();
    FlowAnswer answer;
    AccountService::submitEmail(kTarget, code, kEntranceSwitch, record(answer));
    waitFor(answer);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.entrance, kEntranceSwitch);
    EXPECT_FALSE(answer.success);
    // With nothing to present the confirmation on, the switch fails with its own text, sends no
    // login and keeps the guest.
    EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("切换提示")});
    EXPECT_EQ(requests("/users/login"), loginsBefore);
    EXPECT_EQ(storedUser(), guest);
}

// No activate() here: switchWarningText is called directly on each text.
class SwitchWarningTest : public AccountFlowsTest {};

TEST_F(SwitchWarningTest, ColoursOnlyThePartOfTheRangeInsideTheText) {
    const struct {
        std::string text;
        std::vector<uikit::TextRange> red;
    } cases[] = {
        {"当前账号未绑定任何登录方式，切换账号后将丢失当前游戏数据。建议先绑定账号，确定要切换吗？",
         {{20, 2}}},
        // Texts shorter than the ranges were made for (an edited table): no failure, and only what is there.
        {std::string(60, '.') + " lose", {{58, 7}}},
        {"You'll lose it.", {}},
        {std::string(21, 'x'), {{20, 1}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The string is always kept as given; only the part of each range that falls inside the
        // text is coloured. For example, 60 dots plus " lose" is 65 characters, so {58, 7} ends
        // exactly at the end; 21 x's keep only {20, 1}; the empty text gets no red.
        const auto warning = AccountService::switchWarningText(c.text);
        EXPECT_EQ(warning.string(), c.text);
        EXPECT_EQ(warning.rangesWithColor(uikit::Color::redColor()), c.red) << c.text;
    }
}

}  // namespace
}  // namespace corvane::testing
