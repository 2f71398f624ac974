// Accounts over HTTP: the whole life of an account, verification codes, session checks and binds.
#include "sandbox_client.h"

#include <gtest/gtest.h>

namespace sandbox::testing {
namespace {

class AccountsTest : public ServerTest {
protected:
    Json bindEmail(const Json& user, const std::string& email, const std::string& code) {
        return client->call("/users/vendor",
                            {{"uid", text(user["uid"])}, {"type", "email"}, {"extension", extension({{"email", email}, {"userID", email}})},
                             {"verify", code}},
                            text(user["token"]), "PATCH");
    }
    Json loginEmail(const std::string& email, const std::string& code) {
        return client->call("/users/login", {{"type", "email"},
                                             {"username", email},
                                             {"verify", code},
                                             {"extension", extension({{"email", email}, {"verify", code}})}});
    }
    Json relogin(const Json& user, const std::string& token) {
        return client->call("/users/login",
                            {{"type", "login"}, {"username", text(user["username"])}, {"uid", text(user["uid"])}}, token);
    }
};

TEST_F(AccountsTest, WholeAccountLife) {
    // A guest with empty bind fields and the configured popup.
    Json guestUser = guest();
    for (const char* bindField : {"email", "mobile", "facebook", "google", "apple"}) {
        EXPECT_EQ(guestUser[bindField], "") << bindField;
    }
    EXPECT_TRUE(guestUser["popup"].is_object());
    EXPECT_FALSE(guestUser["token"].get<std::string>().empty());

    // Bind an e-mail with a bind code; the code never comes back in the answer.
    Json sent = sendCode("Player@Example.com", "0");
    ASSERT_EQ(sent["code"], 200) << sent.dump();
    const std::string bindCode = client->latestCodeOverHttp("player@example.com");
    ASSERT_EQ(bindCode.size(), 6u);
    EXPECT_EQ(sent.dump().find(bindCode), std::string::npos);
    Json bound = bindEmail(guestUser, "player@example.com", bindCode);
    ASSERT_EQ(bound["code"], 200) << bound.dump();
    EXPECT_EQ(bound["result"]["email"], "player@example.com");
    EXPECT_EQ(bound["result"]["uid"], guestUser["uid"]);
    EXPECT_EQ(bound["result"]["token"], guestUser["token"]);
    EXPECT_FALSE(server->latestCode("player@example.com")) << "a bind uses its code up";

    // Silent re-login with the stored session.
    Json again = relogin(guestUser, text(guestUser["token"]));
    ASSERT_EQ(again["code"], 200) << again.dump();
    EXPECT_EQ(again["result"]["email"], "player@example.com");

    // Switch to another e-mail: the check keeps the code, the login that follows uses it.
    ASSERT_EQ(sendCode("other@example.com", "2")["code"], 200);
    const std::string switchCode = *server->latestCode("other@example.com");
    Json check = client->call("/users/vendor", {{"chkbind", "1"},
                                                {"uid", "other@example.com"},
                                                {"type", "email"},
                                                {"verify", switchCode},
                                                {"extension", extension({{"email", "other@example.com"}})}},
                              {}, "PATCH");
    EXPECT_EQ(check["code"], 203) << "not linked to any account yet: " << check.dump();
    EXPECT_EQ(server->latestCode("other@example.com"), switchCode);
    Json switched = loginEmail("other@example.com", switchCode);
    ASSERT_EQ(switched["code"], 200) << switched.dump();
    EXPECT_NE(switched["result"]["uid"], guestUser["uid"]);
    EXPECT_EQ(switched["result"]["is_new"], 1);

    // Back to the first account through its bound e-mail; a check now finds it.
    server->advanceTime(std::chrono::seconds(60));
    ASSERT_EQ(sendCode("player@example.com", "2")["code"], 200);
    const std::string loginCode = *server->latestCode("player@example.com");
    Json checkBound = client->call("/users/vendor", {{"chkbind", "1"},
                                                     {"uid", "player@example.com"},
                                                     {"type", "email"},
                                                     {"verify", loginCode}},
                                   {}, "PATCH");
    EXPECT_EQ(checkBound["code"], 200) << checkBound.dump();
    Json back = loginEmail("PLAYER@example.com", loginCode);
    ASSERT_EQ(back["code"], 200) << back.dump();
    EXPECT_EQ(back["result"]["uid"], guestUser["uid"]);
    EXPECT_EQ(back["result"]["email"], "player@example.com");
    EXPECT_EQ(back["result"]["is_new"], 0);
}

TEST_F(AccountsTest, VerificationCodesAreRefusedWhenWrongExpiredReusedOrForAnotherPurpose) {
    const std::string address = "codes@example.com";
    auto freshCode = [&](const std::string& type) {
        server->advanceTime(std::chrono::seconds(61));  // past the resend interval
        EXPECT_EQ(sendCode(address, type)["code"], 200);
        return *server->latestCode(address);
    };

    std::string code = freshCode("2");
    std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(loginEmail(address, wrong)["code"], 412);
    EXPECT_EQ(loginEmail(address, "")["code"], 412);

    code = freshCode("2");
    server->advanceTime(std::chrono::seconds(601));
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "expired after ten minutes";
    EXPECT_FALSE(server->latestCode(address));

    code = freshCode("2");
    EXPECT_EQ(loginEmail(address, code)["code"], 200);
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "used once";

    code = freshCode("0");
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "a bind code does not log in";

    std::string older = freshCode("2");
    std::string newer = freshCode("2");
    if (older != newer) {
        EXPECT_EQ(loginEmail(address, older)["code"], 412) << "a new code replaces the old one";
    }
    EXPECT_EQ(loginEmail(address, newer)["code"], 200);
}

TEST_F(AccountsTest, CodesAreRateLimitedPerAddress) {
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 200);
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 429);
    EXPECT_EQ(sendCode("someone-else@example.com", "2")["code"], 200);
    server->advanceTime(std::chrono::seconds(31));
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 200);

    EXPECT_EQ(sendCode("not-an-address", "2")["code"], 400);
    EXPECT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    EXPECT_EQ(sendCode("01012345678", "5", "mobile")["code"], 400);
    EXPECT_EQ(client->get("/dev/codes/latest?username=nobody@example.com")->status, 404);
}

TEST_F(AccountsTest, PhoneLoginCreatesTheAccountOnce) {
    ASSERT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    std::string code = client->latestCodeOverHttp("01012345678");
    Json first = client->call("/users/login", {{"type", "mobile"},
                                               {"username", "01012345678"},
                                               {"verify", code},
                                               {"extension", extension({{"mobile", "01012345678"}, {"code", "82"}})}});
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["result"]["mobile"], "01012345678");
    server->advanceTime(std::chrono::seconds(60));
    ASSERT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    Json second = client->call("/users/login", {{"type", "mobile"},
                                                {"username", "01012345678"},
                                                {"verify", *server->latestCode("01012345678")}});
    ASSERT_EQ(second["code"], 200);
    EXPECT_EQ(second["result"]["uid"], first["result"]["uid"]);
    EXPECT_NE(second["result"]["token"], first["result"]["token"]);
}

TEST_F(AccountsTest, SilentReloginRefusesBadSessionsAlike) {
    Json user = guest();
    Json other = guest();
    Json stranger = {{"uid", "999999"}, {"username", "guest999999"}};
    const std::vector<std::pair<Json, std::string>> refused = {
        {user, ""},                        // no token
        {user, "not-a-token"},             // unknown token
        {user, text(other["token"])},            // someone else's token
        {stranger, text(user["token"])},         // an account that does not exist
    };
    std::set<std::string> messages;
    for (const auto& [who, token] : refused) {
        Json answer = relogin(who, token);
        EXPECT_EQ(answer["code"], 203) << answer.dump();
        messages.insert(answer.value("msg", ""));
    }
    EXPECT_EQ(messages.size(), 1u) << "a refusal must not tell whether the account exists";

    EXPECT_EQ(relogin(user, text(user["token"]))["code"], 200);
    server->revokeSessions(text(user["uid"]));
    EXPECT_EQ(relogin(user, text(user["token"]))["code"], 203) << "revoked";
    EXPECT_EQ(relogin(other, text(other["token"]))["code"], 200) << "other sessions stay";
}

TEST_F(AccountsTest, SocialLoginsAndBinds) {
    Json apple = client->call("/users/login", {{"type", "apple"}, {"username", "apple-user-1"},
                                               {"extension", extension({{"apple", "apple-user-1"}})}});
    ASSERT_EQ(apple["code"], 200) << apple.dump();
    EXPECT_EQ(apple["result"]["apple"], "apple-user-1");
    EXPECT_EQ(client->call("/users/login", {{"type", "apple"}, {"username", "apple-user-1"}})["result"]["uid"],
              apple["result"]["uid"]);

    // Binding the same Apple identity to another account is refused with a message; Google binds without a code.
    Json user = guest();
    Json taken = client->call("/users/vendor", {{"uid", text(user["uid"])}, {"type", "apple"},
                                                {"extension", extension({{"apple", "apple-user-1"}})}},
                              text(user["token"]), "PATCH");
    EXPECT_EQ(taken["code"], 431) << taken.dump();
    EXPECT_FALSE(taken.value("msg", "").empty());
    Json google = client->call("/users/vendor", {{"uid", text(user["uid"])}, {"type", "google"},
                                                 {"extension", extension({{"google", "g@gmail.com"}})}},
                               text(user["token"]), "PATCH");
    ASSERT_EQ(google["code"], 200) << google.dump();
    EXPECT_EQ(google["result"]["google"], "g@gmail.com");
    Json second = client->call("/users/vendor", {{"uid", text(user["uid"])}, {"type", "google"},
                                                 {"extension", extension({{"google", "h@gmail.com"}})}},
                               text(user["token"]), "PATCH");
    EXPECT_EQ(second["code"], 431) << "one Google identity per account";
    Json gmail = client->call("/users/login", {{"type", "gmail"}, {"username", "g@gmail.com"}});
    EXPECT_EQ(gmail["result"]["uid"], user["uid"]);

    // A bind needs the account's own session.
    Json noSession = client->call("/users/vendor", {{"uid", text(user["uid"])}, {"type", "facebook"},
                                                    {"extension", extension({{"userID", "fb-1"}})}},
                                  "wrong", "PATCH");
    EXPECT_EQ(noSession["code"], 203);
}

TEST_F(AccountsTest, EmailBindNeedsABindCode) {
    Json user = guest();
    EXPECT_EQ(bindEmail(user, "b@example.com", "123456")["code"], 412);
    ASSERT_EQ(sendCode("b@example.com", "2")["code"], 200);
    EXPECT_EQ(bindEmail(user, "b@example.com", *server->latestCode("b@example.com"))["code"], 412)
        << "a login code does not bind";
}

}  // namespace
}  // namespace sandbox::testing
