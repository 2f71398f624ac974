// Verification codes and binds: what each request carries, and what a bind answer means for the player and
// the stored user.
#include "account_flows_fixture.h"

#include <chrono>

namespace corvane::testing {
namespace {

// Every test starts activated and logged in as a fresh guest, kept in guest to compare with the
// stored user afterwards.
class BindAndCodesTest : public AccountFlowsTest {
  protected:
    void SetUp() override {
        AccountFlowsTest::SetUp();
        activate();
        guest = createGuest();
    }
    Value guest;
};

TEST_F(BindAndCodesTest, VerificationCodesSayWhetherTheyBind) {
    // Only the bind entrance sends type 0, while switch and panel login both send 2. Phone
    // requests add the country code 82, and e-mail requests carry no code field.
    const struct {
        EntranceType entrance;
        bool phone;
        const char* username;
        const char* type;
    } cases[] = {
        {kEntranceBind, false, "bind@example.com", "0"},
        {kEntranceSwitch, false, "switch@example.com", "2"},
        {kEntrancePanelLogin, false, "login@example.com", "2"},
        {kEntranceBind, true, "1012340001", "0"},
        {kEntranceSwitch, true, "1012340002", "2"},
        {kEntrancePanelLogin, true, "1012340003", "2"},
    };
    for (const auto& c : cases) {
        const std::size_t mark = toastMark();
        // requestCode already checks the send succeeded; this also checks the code reached the
        // server's record.
        EXPECT_FALSE(requestCode(c.username, c.entrance, c.phone).empty()) << c.username;
        const auto fields = lastFields("/users/sendVerifyCode");
        EXPECT_EQ(fields.at("type"), c.type) << c.username;
        EXPECT_EQ(fields.at("username"), c.username);
        EXPECT_EQ(fields.at("drive"), c.phone ? "mobile" : "email");
        if (c.phone) {
            EXPECT_EQ(fields.at("code"), "82");
        } else {
            // count rather than at, since at would throw on the missing key.
            EXPECT_EQ(fields.count("code"), 0u);
        }
        EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("验证码发送成功")});
    }
}

TEST_F(BindAndCodesTest, InvalidAddressesAndRefusedCodesFailWithoutTheServerReason) {
    // requestsSent is how many requests each case should send: the malformed addresses and the
    // empty number are rejected before sending, while the repeated request goes out and is
    // refused.
    const struct {
        const char* name;
        std::function<void(AccountService::CodeSentResult)> send;
        int requestsSent;
    } cases[] = {
        {"address without domain",
         [](auto done) { AccountService::sendEmailCode("player@example", 2, done); }, 0},
        {"address with a space",
         [](auto done) { AccountService::sendEmailCode("pla yer@example.com", 5, done); }, 0},
        {"empty number", [](auto done) { AccountService::sendPhoneCode("", "82", 2, done); }, 0},
        // Asked again at once: the server refuses (429) and the player hears only that no code was sent.
        {"too soon", [](auto done) { AccountService::sendEmailCode("again@example.com", 5, done); }, 1},
    };
    // Primes the too-soon case by sending a code for that address just before.
    requestCode("again@example.com", kEntrancePanelLogin);
    for (const auto& c : cases) {
        const int before = requests("/users/sendVerifyCode");
        const std::size_t mark = toastMark();
        int sent = -1;
        c.send([&](bool ok) { sent = ok ? 1 : 0; });
        ASSERT_TRUE(runUntil([&] { return sent >= 0; })) << c.name;
        settleNetwork();
        EXPECT_EQ(sent, 0) << c.name;
        EXPECT_EQ(requests("/users/sendVerifyCode") - before, c.requestsSent) << c.name;
        // Every case shows the same failure text rather than any server reason.
        EXPECT_EQ(toastMessagesSince(mark), std::vector<std::string>{text("验证码发送失败")}) << c.name;
    }
}

TEST_F(BindAndCodesTest, BindSendsTheStoredSessionAndStoresTheBoundUser) {
    const std::size_t mark = toastMark();
    // A mixed-case address is sent as typed, but the stored user holds it lowercased, as the
    // checks below show.
    const FlowAnswer answer = bind("Player.One@example.com");
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.entrance, kEntranceBind);
    EXPECT_EQ(answer.code, 200);
    EXPECT_TRUE(answer.success);

    const auto request = server->lastRequest("/users/vendor");
    ASSERT_TRUE(request);
    // Binding is a PATCH to the vendor endpoint with the session in a header and no chkbind field.
    EXPECT_EQ(request->method, "PATCH");
    EXPECT_EQ(request->fields.at("uid"), guest["uid"].get<std::string>());
    EXPECT_EQ(request->tokenHeader, guest["token"].get<std::string>());
    EXPECT_EQ(request->fields.count("chkbind"), 0u);
    EXPECT_EQ(request->fields.at("type"), "email");
    // extension is the model's set fields as JSON: userID and email both hold the address as
    // typed, and verify echoes the field sent alongside.
    const auto extension = platform::parseJSON(request->fields.at("extension"));
    ASSERT_TRUE(extension);
    EXPECT_EQ(*extension, (Value{{"userID", "Player.One@example.com"},
                                 {"email", "Player.One@example.com"},
                                 {"verify", request->fields.at("verify")}}));

    EXPECT_EQ(storedUser(), answer.data);
    EXPECT_EQ(storedUser()["email"], "player.one@example.com");
    // The SDK context now reports the e-mail as bound.
    EXPECT_TRUE(SDKContext::shared().isBindEmail());
    EXPECT_EQ(toastMessagesSince(mark).back(), text("绑定成功"));

    // A second bind, by phone, adds mobile and keeps the e-mail bound before.
    const FlowAnswer phone = bind("1055500001", true);
    EXPECT_TRUE(phone.success);
    EXPECT_EQ(lastFields("/users/vendor").at("type"), "mobile");
    EXPECT_EQ(storedUser()["mobile"], "1055500001");
    EXPECT_EQ(storedUser()["email"], "player.one@example.com");
}

TEST_F(BindAndCodesTest, RefusedBindsShowTheServerMessageAndKeepTheUser) {
    const struct {
        int code;
        std::string message;
    } cases[] = {{203, "session refused"}, {500, "database down"}};
    int n = 0;
    for (const auto& c : cases) {
        // A new address per case keeps each code request clear of the interval between two codes
        // for one address.
        const std::string address = "refused" + std::to_string(++n) + "@example.com";
        const std::string code = requestCode(address, kEntranceBind);
        // The refusal is arranged after the code request, so it hits the vendor call and not the
        // code request.
        server->failNext("/users/vendor", 1, c.code, c.message);
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        AccountService::submitEmail(address, code, kEntranceBind, record(answer));
        waitFor(answer);
        EXPECT_EQ(answer.entrance, kEntranceBind) << c.code;
        EXPECT_EQ(answer.code, c.code);
        // A refused bind hands over an empty object, not null.
        EXPECT_EQ(answer.data, Value::object()) << c.code;
        EXPECT_FALSE(answer.success) << c.code;
        const auto toasts = toastsSince(mark);
        ASSERT_EQ(toasts.size(), 1u) << c.code;
        EXPECT_EQ(toasts[0].message, c.message);
        EXPECT_EQ(toasts[0].style, uikit::ToastStyle::Error);
        EXPECT_EQ(storedUser(), guest) << c.code;
    }
}

// The sandbox server always explains a refusal, so answers without a message are handed to the processing as
// the request layer would deliver them. The request layer shows nothing itself, so every failure shows
// exactly one toast: the flow's own text when there is no message to show.
TEST_F(BindAndCodesTest, BindAnswersWithoutMessageShowTheFlowsOwnText) {
    UserModel model;
    model.email = model.userID = "quiet@example.com";
    model.verify = "123456";
    const struct {
        std::int64_t code;
        std::vector<std::string> toasts;
    } cases[] = {{203, {text("绑定失败")}},
                 {412, {text("绑定失败")}},
                 {500, {text("绑定失败")}},
                 {-1001, {text("绑定失败")}}};
    for (const auto& c : cases) {
        const std::size_t mark = toastMark();
        FlowAnswer answer;
        // Calls the answer processing directly with an empty message, so no request is made and
        // the completion has already run when the next line checks it.
        AccountService::sendValidationRequestResultProcessingType(
            kLoginTypeEmail, model, false, Value::object(), c.code, "", kEntranceBind, record(answer));
        EXPECT_EQ(answer.calls, 1) << c.code;
        EXPECT_EQ(answer.entrance, kEntranceBind);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(toastMessagesSince(mark), c.toasts) << c.code;
        EXPECT_EQ(storedUser(), guest) << c.code;
    }
}

// The first guest binds the address; a second guest, now the stored user, then tries the same
// address.
TEST_F(BindAndCodesTest, IdentityAlreadyLinkedElsewhereIsRefusedWithItsReason) {
    const Value first = guest;
    ASSERT_TRUE(bind("taken@example.com").success);
    createGuest();
    const Value second = storedUser();
    ASSERT_NE(second["uid"], first["uid"]);
    // Each attempt on one address needs its own fresh code, so the server's clock is moved forward
    // first.
    server->advanceTime(std::chrono::minutes(1));  // past the interval between two codes for one address
    const std::size_t mark = toastMark();
    const FlowAnswer answer = bind("taken@example.com");
    // The server answers 431, and its reason is shown as the last toast.
    EXPECT_EQ(answer.code, 431);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(toastMessagesSince(mark).back(), "This email sign-in is already linked to another account.");
    // The second guest stays stored unchanged.
    EXPECT_EQ(storedUser(), second);
}

TEST_F(BindAndCodesTest, SignInBindsCarryTheirIdentity) {
    UserModel facebook;
    facebook.userID = "fb-1001";
    facebook.name = "Player One";
    facebook.idToken = facebookToken("fb-1001");
    // Facebook binds take a whole model; Google and Apple take an identifier plus a token issued
    // for this app's client id, which SetUp configured the server to accept.
    const struct {
        const char* name;
        std::function<void(AccountService::FlowResult)> run;
        const char* type;
        const char* storedField;
        const char* storedValue;
    } cases[] = {
        {"facebook", [&](auto done) { AccountService::vendorFacebook(facebook, kEntranceBind, done); },
         "facebook", "facebook", "fb-1001"},
        {"google",
         [](auto done) {
             AccountService::vendorGoogle("player@gmail.com", kEntranceBind, done,
                                          googleToken("player@gmail.com"));
         },
         "google", "google", "player@gmail.com"},
        {"apple",
         [](auto done) {
             AccountService::vendorApple("001234.abcd.0001", kEntranceBind, done,
                                         appleToken("001234.abcd.0001"));
         },
         "apple", "apple", "001234.abcd.0001"},
    };
    for (const auto& c : cases) {
        FlowAnswer answer;
        c.run(record(answer));
        waitFor(answer);
        EXPECT_TRUE(answer.success) << c.name;
        EXPECT_EQ(answer.entrance, kEntranceBind) << c.name;
        EXPECT_EQ(lastFields("/users/vendor").at("type"), c.type);
        // Each bind goes to the guest's account.
        EXPECT_EQ(lastFields("/users/vendor").at("uid"), guest["uid"].get<std::string>()) << c.name;
        // Each service's identifier lands in the stored user under the field named after that
        // service.
        EXPECT_EQ(storedUser()[c.storedField], c.storedValue) << c.name;
    }
}

}  // namespace
}  // namespace corvane::testing
