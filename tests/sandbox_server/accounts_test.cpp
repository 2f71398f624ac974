// Accounts over HTTP: the whole life of an account, verification codes, session checks and binds.
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace sandbox::testing {
namespace {

// Wraps the three account calls these tests repeat. Each returns the answer JSON, whose "code"
// field the tests check.
class AccountsTest : public ServerTest {
  protected:
    // Binds an e-mail as a PATCH to /users/vendor, authorised with the user's own token. The code
    // must be a bind code (sent with type "0"); EmailBindNeedsABindCode shows that a login code is
    // refused.
    Json bindEmail(const Json& user, const std::string& email, const std::string& code) {
        return client->call("/users/vendor",
                            {{"uid", text(user["uid"])},
                             {"type", "email"},
                             {"extension", extension({{"email", email}, {"userID", email}})},
                             {"verify", code}},
                            text(user["token"]), "PATCH");
    }
    // The address and code are sent both as top-level fields and inside the extension.
    Json loginEmail(const std::string& email, const std::string& code) {
        return client->call("/users/login", {{"type", "email"},
                                             {"username", email},
                                             {"verify", code},
                                             {"extension", extension({{"email", email}, {"verify", code}})}});
    }
    // Silent re-login names the account by username and uid and proves it with a session token
    // only. No verification code is sent.
    Json relogin(const Json& user, const std::string& token) {
        return client->call(
            "/users/login",
            {{"type", "login"}, {"username", text(user["username"])}, {"uid", text(user["uid"])}}, token);
    }
};

// Follows one account from guest, through an e-mail bind, a silent re-login and a switch to a
// second, new account, then back through the bound address. The original uid stays with the first
// account at every step.
TEST_F(AccountsTest, WholeAccountLife) {
    // A guest with empty bind fields and the configured popup.
    Json guestUser = guest();
    // Every bind field of a fresh guest is present as an empty string rather than missing.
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
    // The code must not appear anywhere in the text of the send answer.
    EXPECT_EQ(sent.dump().find(bindCode), std::string::npos);
    Json bound = bindEmail(guestUser, "player@example.com", bindCode);
    ASSERT_EQ(bound["code"], 200) << bound.dump();
    EXPECT_EQ(bound["result"]["email"], "player@example.com");
    EXPECT_EQ(bound["result"]["uid"], guestUser["uid"]);
    // A bind keeps both the uid and the session token of the guest.
    EXPECT_EQ(bound["result"]["token"], guestUser["token"]);
    EXPECT_FALSE(server->latestCode("player@example.com")) << "a bind uses its code up";

    // Silent re-login with the stored session.
    Json again = relogin(guestUser, text(guestUser["token"]));
    ASSERT_EQ(again["code"], 200) << again.dump();
    // The stored session reaches the same account, now showing the bound e-mail.
    EXPECT_EQ(again["result"]["email"], "player@example.com");

    // Switch to another e-mail: the check keeps the code, the login that follows uses it.
    ASSERT_EQ(sendCode("other@example.com", "2")["code"], 200);
    const std::string switchCode = *server->latestCode("other@example.com");
    // With "chkbind" set to "1", the call only asks whether the address is bound to an account and
    // sends no session. The code survives it, so the same code then logs in.
    Json check = client->call("/users/vendor",
                              {{"chkbind", "1"},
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
    // is_new is 1 for an account the login itself created. The return to the first account below
    // reports 0.
    EXPECT_EQ(switched["result"]["is_new"], 1);

    // Back to the first account through its bound e-mail; a check now finds it.
    server->advanceTime(std::chrono::seconds(60));
    // The 60 seconds just passed clear the resend interval left by this address's earlier
    // bind-code send.
    ASSERT_EQ(sendCode("player@example.com", "2")["code"], 200);
    const std::string loginCode = *server->latestCode("player@example.com");
    Json checkBound = client->call(
        "/users/vendor",
        {{"chkbind", "1"}, {"uid", "player@example.com"}, {"type", "email"}, {"verify", loginCode}}, {},
        "PATCH");
    // Now that the address is bound, the check answers 200 instead of 203, even with no extension.
    EXPECT_EQ(checkBound["code"], 200) << checkBound.dump();
    // The upper-cased address still reaches the first account, so addresses are compared without
    // case.
    Json back = loginEmail("PLAYER@example.com", loginCode);
    ASSERT_EQ(back["code"], 200) << back.dump();
    EXPECT_EQ(back["result"]["uid"], guestUser["uid"]);
    EXPECT_EQ(back["result"]["email"], "player@example.com");
    EXPECT_EQ(back["result"]["is_new"], 0);
}

// Each block uses a fresh login code and refuses it one way: wrong or empty, expired, already
// used, a bind code, or replaced by a newer code.
TEST_F(AccountsTest, VerificationCodesAreRefusedWhenWrongExpiredReusedOrForAnotherPurpose) {
    const std::string address = "codes@example.com";
    auto freshCode = [&](const std::string& type) {
        server->advanceTime(std::chrono::seconds(61));  // past the resend interval
        EXPECT_EQ(sendCode(address, type)["code"], 200);
        // latestCode reads the newest stored code for the address straight from the server.
        return *server->latestCode(address);
    };

    std::string code = freshCode("2");
    // Choosing between two fixed values guarantees a code that differs from the real one.
    std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(loginEmail(address, wrong)["code"], 412);
    EXPECT_EQ(loginEmail(address, "")["code"], 412);

    code = freshCode("2");
    server->advanceTime(std::chrono::seconds(601));
    // 601 seconds is one second past a 600-second lifetime.
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "expired after ten minutes";
    // An expired code is removed from the store, not only refused.
    EXPECT_FALSE(server->latestCode(address));

    code = freshCode("2");
    EXPECT_EQ(loginEmail(address, code)["code"], 200);
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "used once";

    // A type "0" code is a bind code, and login wants a type "2" code.
    code = freshCode("0");
    EXPECT_EQ(loginEmail(address, code)["code"], 412) << "a bind code does not log in";

    std::string older = freshCode("2");
    std::string newer = freshCode("2");
    // Two codes drawn in a row can be equal by chance, so the check on the older one runs only
    // when they differ.
    if (older != newer) {
        EXPECT_EQ(loginEmail(address, older)["code"], 412) << "a new code replaces the old one";
    }
    EXPECT_EQ(loginEmail(address, newer)["code"], 200);
}

// A second send to the same address inside the interval gets 429. The limit is per address:
// another address goes through at once, and 31 seconds later the first address may send again.
TEST_F(AccountsTest, CodesAreRateLimitedPerAddress) {
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 200);
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 429);
    EXPECT_EQ(sendCode("someone-else@example.com", "2")["code"], 200);
    server->advanceTime(std::chrono::seconds(31));
    EXPECT_EQ(sendCode("rate@example.com", "2")["code"], 200);

    // A malformed address gets 400. Mobile numbers are sent with drive "mobile", and type "5" is
    // refused as bad input.
    EXPECT_EQ(sendCode("not-an-address", "2")["code"], 400);
    EXPECT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    EXPECT_EQ(sendCode("01012345678", "5", "mobile")["code"], 400);
    // The development code lookup answers 404 for an address that was never sent a code.
    EXPECT_EQ(client->get("/dev/codes/latest?username=nobody@example.com")->status, 404);
}

TEST_F(AccountsTest, PhoneLoginCreatesTheAccountOnce) {
    ASSERT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    std::string code = client->latestCodeOverHttp("01012345678");
    // The first phone login carries the number and country code "82" in the extension.
    Json first =
        client->call("/users/login", {{"type", "mobile"},
                                      {"username", "01012345678"},
                                      {"verify", code},
                                      {"extension", extension({{"mobile", "01012345678"}, {"code", "82"}})}});
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["result"]["mobile"], "01012345678");
    // 60 seconds clear the resend interval for the number before the second send.
    server->advanceTime(std::chrono::seconds(60));
    ASSERT_EQ(sendCode("01012345678", "2", "mobile")["code"], 200);
    // This extension omits the mobile field, yet the login still reaches the same account, with a
    // new token.
    Json second = client->call("/users/login", {{"type", "mobile"},
                                                {"username", "01012345678"},
                                                {"verify", *server->latestCode("01012345678")},
                                                {"extension", extension({{"code", "82"}})}});
    ASSERT_EQ(second["code"], 200);
    EXPECT_EQ(second["result"]["uid"], first["result"]["uid"]);
    EXPECT_NE(second["result"]["token"], first["result"]["token"]);
}

// Four kinds of bad session must be refused the same way: each answers 203, and all messages are
// identical.
TEST_F(AccountsTest, SilentReloginRefusesBadSessionsAlike) {
    Json user = guest();
    Json other = guest();
    // A uid and username that no account holds.
    Json stranger = {{"uid", "999999"}, {"username", "guest999999"}};
    const std::vector<std::pair<Json, std::string>> refused = {
        {user, ""},                       // no token
        {user, "not-a-token"},            // unknown token
        {user, text(other["token"])},     // someone else's token
        {stranger, text(user["token"])},  // an account that does not exist
    };
    std::set<std::string> messages;
    for (const auto& [who, token] : refused) {
        Json answer = relogin(who, token);
        EXPECT_EQ(answer["code"], 203) << answer.dump();
        // value falls back to an empty string when "msg" is absent, so a missing message also
        // counts as one distinct message.
        messages.insert(answer.value("msg", ""));
    }
    EXPECT_EQ(messages.size(), 1u) << "a refusal must not tell whether the account exists";

    EXPECT_EQ(relogin(user, text(user["token"]))["code"], 200);
    // Revoking sessions for one uid refuses that account's token and leaves other accounts'
    // sessions working.
    server->revokeSessions(text(user["uid"]));
    EXPECT_EQ(relogin(user, text(user["token"]))["code"], 203) << "revoked";
    EXPECT_EQ(relogin(other, text(other["token"]))["code"], 200) << "other sessions stay";
}

TEST_F(AccountsTest, SocialLoginsAndBinds) {
    // signInExtension supplies a kit token for the identity, so a plain Apple login succeeds and
    // records the identity in the "apple" field.
    Json apple = client->call("/users/login", {{"type", "apple"},
                                               {"username", "apple-user-1"},
                                               {"extension", signInExtension("apple", "apple-user-1")}});
    ASSERT_EQ(apple["code"], 200) << apple.dump();
    EXPECT_EQ(apple["result"]["apple"], "apple-user-1");
    // A second Apple login with the same identity and no username returns the first account's uid.
    EXPECT_EQ(client->call("/users/login",
                           {{"type", "apple"},
                            {"extension", signInExtension("apple", "apple-user-1")}})["result"]["uid"],
              apple["result"]["uid"]);

    // Binding the same Apple identity to another account is refused with a message; Google binds without a
    // code.
    Json user = guest();
    Json taken = client->call("/users/vendor",
                              {{"uid", text(user["uid"])},
                               {"type", "apple"},
                               {"extension", signInExtension("apple", "apple-user-1")}},
                              text(user["token"]), "PATCH");
    // 431 answers an identity already bound to another account. Below, it also answers a second
    // Google identity on one account.
    EXPECT_EQ(taken["code"], 431) << taken.dump();
    EXPECT_FALSE(taken.value("msg", "").empty());
    Json google = client->call("/users/vendor",
                               {{"uid", text(user["uid"])},
                                {"type", "google"},
                                {"extension", signInExtension("google", "g@gmail.com")}},
                               text(user["token"]), "PATCH");
    ASSERT_EQ(google["code"], 200) << google.dump();
    EXPECT_EQ(google["result"]["google"], "g@gmail.com");
    Json second = client->call("/users/vendor",
                               {{"uid", text(user["uid"])},
                                {"type", "google"},
                                {"extension", signInExtension("google", "h@gmail.com")}},
                               text(user["token"]), "PATCH");
    EXPECT_EQ(second["code"], 431) << "one Google identity per account";
    // Google accounts are their e-mail addresses, compared without case.
    Json gmail = client->call("/users/login", {{"type", "gmail"},
                                               {"username", "G@Gmail.com"},
                                               {"extension", signInExtension("google", "G@GMAIL.com")}});
    EXPECT_EQ(gmail["result"]["uid"], user["uid"]) << gmail.dump();

    // A bind needs the account's own session.
    Json noSession = client->call("/users/vendor",
                                  {{"uid", text(user["uid"])},
                                   {"type", "facebook"},
                                   {"extension", signInExtension("facebook", "fb-1")}},
                                  "wrong", "PATCH");
    // The token "wrong" is not the account's session, so the bind is refused with 203, the same
    // answer as a bad re-login.
    EXPECT_EQ(noSession["code"], 203);
}

// A kit's sign-in is believed only through the identity token the kit signed: its signature, issuer, audience
// (the game's client id), expiry and subject are checked, and the identity is the token's.
TEST_F(AccountsTest, KitSignInsAreBelievedOnlyThroughTheirToken) {
    ASSERT_EQ(
        client->call("/users/login", {{"type", "google"},
                                      {"username", "victim@gmail.com"},
                                      {"extension", signInExtension("google", "victim@gmail.com")}})["code"],
        200);
    // Builds an extension that carries a claimed identity field next to an idToken.
    auto withToken = [](const std::string& field, const std::string& value, const std::string& token) {
        return extension({{field, value}, {"idToken", token}});
    };
    // Starts from the standard claims and lets a case change one of them, such as aud or exp. A
    // null change leaves the claims as they are.
    auto claims = [](const std::string& kind, const std::string& subject, const std::string& email,
                     const std::function<void(Json&)>& change) {
        Json c = identityClaims(kind, subject, email);
        if (change) change(c);
        return c;
    };
    // This is a valid Apple token for victim.apple. The altered-token, wrong-service and expiry
    // cases are built from it.
    const std::string appleToken = signedIdentityToken(identityClaims("apple", "victim.apple"));
    // The header declares alg "none" and the signature part is empty, so the token ends in a bare
    // dot.
    const std::string unsignedToken = base64Url(R"({"alg":"none"})") + "." +
                                      base64Url(identityClaims("apple", "victim.apple").dump()) + ".";
    // Each case gives its description, the login type, the extension text, and a word the refusal
    // message must contain.
    const struct {
        const char* what;
        const char* type;
        std::string extensionText;
        const char* says;
    } refused[] = {
        {"google by the victim's address alone", "google", extension({{"google", "victim@gmail.com"}}),
         "without"},
        {"apple by the victim's id alone", "apple", extension({{"apple", "victim.apple"}}), "without"},
        {"facebook by the victim's id alone", "facebook", extension({{"userID", "fb-victim"}}), "without"},
        {"a token signed with another key", "google",
         withToken(
             "google", "victim@gmail.com",
             signedIdentityToken(identityClaims("google", "g-1", "victim@gmail.com"), Json{{"alg", "RS256"}},
                                 CORVANE_SOURCE_DIR "/dev-keys/store-rsa2048-private.pem")),
         "not signed"},
        {"an unsigned token", "apple", withToken("apple", "victim.apple", unsignedToken), "not signed"},
        {"a token altered after signing", "apple",
         withToken("apple", "victim.apple",
                   appleToken.substr(0, appleToken.find('.') + 1) +
                       base64Url(identityClaims("apple", "other.apple").dump()) +
                       appleToken.substr(appleToken.rfind('.'))),
         "not signed"},
        {"another game's token", "apple",
         withToken("apple", "victim.apple",
                   signedIdentityToken(
                       claims("apple", "victim.apple", "", [](Json& c) { c["aud"] = "com.other.game"; }))),
         "another app"},
        {"an expired token", "apple",
         withToken(
             "apple", "victim.apple",
             signedIdentityToken(claims("apple", "victim.apple", "", [](Json& c) { c["exp"] = 1000; }))),
         "expired"},
        {"a token naming nobody", "facebook",
         withToken("userID", "fb-victim", signedIdentityToken(claims("facebook", "", "", nullptr))),
         "names no user"},
        {"another service's token", "google", withToken("google", "victim@gmail.com", appleToken),
         "another sign-in service"},
        {"a token of someone else than claimed", "apple",
         withToken("apple", "victim.apple", signedIdentityToken(identityClaims("apple", "me.apple"))),
         "another user"},
        {"a Google token without an e-mail", "google",
         withToken("google", "victim@gmail.com", signedIdentityToken(identityClaims("google", "g-1"))),
         "e-mail"},
        {"not a token at all", "apple", withToken("apple", "victim.apple", "abc.def"), "cannot be read"},
    };
    // Every case is tried three ways: as a login, as a bind check without a session, and as a bind
    // to a real guest using that guest's own token. All three must answer 401, and only the
    // login's message is checked for the word.
    Json user = guest();
    for (const auto& c : refused) {
        const Json login = client->call("/users/login", {{"type", c.type}, {"extension", c.extensionText}});
        EXPECT_EQ(login["code"], 401) << c.what << ": " << login.dump();
        EXPECT_NE(text(login["msg"]).find(c.says), std::string::npos) << c.what << ": " << login.dump();
        const Json check =
            client->call("/users/vendor",
                         {{"chkbind", "1"}, {"type", c.type}, {"extension", c.extensionText}}, {}, "PATCH");
        EXPECT_EQ(check["code"], 401) << c.what << " (check): " << check.dump();
        const Json bind = client->call(
            "/users/vendor", {{"uid", text(user["uid"])}, {"type", c.type}, {"extension", c.extensionText}},
            text(user["token"]), "PATCH");
        EXPECT_EQ(bind["code"], 401) << c.what << " (bind): " << bind.dump();
    }

    // The identity is the token's: a token alone, with no claimed value, logs its own user in.
    const Json own = client->call("/users/login",
                                  {{"type", "apple"}, {"extension", extension({{"idToken", appleToken}})}});
    // The token's subject alone, with no "apple" field, decides which account logs in.
    ASSERT_EQ(own["code"], 200) << own.dump();
    EXPECT_EQ(own["result"]["apple"], "victim.apple");

    // Expiry is judged by the server's clock.
    server->advanceTime(std::chrono::hours(2));
    // After two hours of server time, the same token that just worked is refused as past its
    // expiry.
    EXPECT_EQ(
        client->call("/users/login", {{"type", "apple"},
                                      {"extension", withToken("apple", "victim.apple", appleToken)}})["code"],
        401);
}

// The sign-in services' public key is a setting: with another one, the development tokens are forgeries.
TEST_F(AccountsTest, TheSignInKeyIsASetting) {
    ServerOptions options;
    // The server starts with the store key's public half as the sign-in key.
    options.signInKeyPath = CORVANE_SOURCE_DIR "/dev-keys/store-rsa2048-public.pem";
    startServer(options);
    // The default development token no longer verifies. A token signed with RS256 by the matching
    // private key is accepted.
    EXPECT_EQ(client->call("/users/login",
                           {{"type", "apple"}, {"extension", signInExtension("apple", "a.1")}})["code"],
              401);
    const std::string token = signedIdentityToken(identityClaims("apple", "a.1"), Json{{"alg", "RS256"}},
                                                  CORVANE_SOURCE_DIR "/dev-keys/store-rsa2048-private.pem");
    EXPECT_EQ(client->call("/users/login",
                           {{"type", "apple"},
                            {"extension", extension({{"apple", "a.1"}, {"idToken", token}})}})["code"],
              200);
}

TEST_F(AccountsTest, EmailBindNeedsABindCode) {
    Json user = guest();
    // A made-up code is refused, and so is a real login code (type "2"). A bind accepts only a
    // bind code.
    EXPECT_EQ(bindEmail(user, "b@example.com", "123456")["code"], 412);
    ASSERT_EQ(sendCode("b@example.com", "2")["code"], 200);
    EXPECT_EQ(bindEmail(user, "b@example.com", *server->latestCode("b@example.com"))["code"], 412)
        << "a login code does not bind";
}

}  // namespace
}  // namespace sandbox::testing

namespace sandbox::testing {
namespace {

// These helpers send a login code for a phone number, and log in with one, with the country code
// passed beside the national number.
class PhoneAndCodeTest : public ServerTest {
  protected:
    Json sendPhoneCode(const std::string& number, const std::string& country) {
        return client->call("/users/sendVerifyCode",
                            {{"type", "2"}, {"username", number}, {"drive", "mobile"}, {"code", country}});
    }
    Json loginPhone(const std::string& number, const std::string& country, const std::string& code) {
        return client->call("/users/login",
                            {{"type", "mobile"},
                             {"username", number},
                             {"verify", code},
                             {"extension", extension({{"mobile", number}, {"code", country}})}});
    }
    // Picking between two fixed values guarantees a six-digit code that differs from the given
    // one.
    std::string wrongCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

// The same national number in two countries is two people; the same number typed with spaces or dashes is
// one.
TEST_F(PhoneAndCodeTest, PhoneIdentitiesAreKeyedOnCountryCodeAndDigits) {
    // The second send uses the same digits under another country and is not held back by the first
    // send's interval, since identities are the country plus the digits.
    ASSERT_EQ(sendPhoneCode("010-1234 5678", "82")["code"], 200);
    ASSERT_EQ(sendPhoneCode("01012345678", "+1")["code"], 200) << "another country's number: not too soon";
    // Codes are stored under "+country digits". The spaces and dashes are dropped, and both "82"
    // and "+1" normalise to this form.
    const std::string korean = *server->latestCode("+82 01012345678");
    const std::string american = *server->latestCode("+1 01012345678");

    Json first = loginPhone("010-1234 5678", "82", korean);
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["result"]["mobile"], "01012345678") << "shown as digits, without the country code";
    Json other = loginPhone("01012345678", "1", american);
    ASSERT_EQ(other["code"], 200) << other.dump();
    EXPECT_NE(other["result"]["uid"], first["result"]["uid"]);

    server->advanceTime(std::chrono::seconds(60));
    ASSERT_EQ(sendPhoneCode("010 1234-5678", "82")["code"], 200);
    // The HTTP lookup with a differently punctuated number still finds the code just sent, and the
    // plain-digit login reaches the first account.
    Json again = loginPhone("01012345678", "82", client->latestCodeOverHttp("010-1234-5678"));
    ASSERT_EQ(again["code"], 200) << again.dump();
    EXPECT_EQ(again["result"]["uid"], first["result"]["uid"]);
    EXPECT_EQ(again["result"]["is_new"], 0);

    const struct {
        const char* number;
        const char* country;
    } refused[] = {{"01099990000", ""}, {"010-abc-0000", "82"}, {"010;9999", "82"}, {"01099990000", "8x"}};
    for (const auto& c : refused) {
        Json answer = sendPhoneCode(c.number, c.country);
        EXPECT_EQ(answer["code"], 400) << c.number << " / " << c.country << ": " << answer.dump();
    }
}

TEST_F(PhoneAndCodeTest, FiveWrongAttemptsUseACodeUp) {
    ASSERT_EQ(sendCode("guess@example.com", "2")["code"], 200);
    const std::string code = *server->latestCode("guess@example.com");
    auto login = [&](const std::string& attempt) {
        return client->call("/users/login",
                            {{"type", "email"}, {"username", "guess@example.com"}, {"verify", attempt}});
    };
    // Each of five wrong codes answers 412. The fifth also tells the user to request a new code.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        Json answer = login(wrongCode(code));
        EXPECT_EQ(answer["code"], 412) << "attempt " << attempt;
        if (attempt == 5) {
            EXPECT_NE(text(answer["msg"]).find("new code"), std::string::npos) << answer.dump();
        }
    }
    EXPECT_EQ(login(code)["code"], 412) << "the right code no longer works";
    // Once five wrong attempts use up a code, it is also gone from the store.
    EXPECT_FALSE(server->latestCode("guess@example.com"));

    // 31 seconds clear the resend interval, and a fresh code works as usual.
    server->advanceTime(std::chrono::seconds(31));
    ASSERT_EQ(sendCode("guess@example.com", "2")["code"], 200);
    EXPECT_EQ(login(*server->latestCode("guess@example.com"))["code"], 200) << "a new code works";
}

// Wrong guesses hold back the guesser (its client address) and use up the one code they were made against;
// however many there were, the owner's next code works.
TEST_F(PhoneAndCodeTest, WrongGuessesHoldBackTheGuesserNotTheOwner) {
    // This test lowers the per-client wrong-code limit to six per hour.
    ASSERT_TRUE(server->patchConfigJson(R"({"verify_codes":{"max_failures_per_client_per_hour":6}})"));
    auto login = [&](Client& from, const std::string& attempt) {
        return from.call(
            "/users/login",
            {{"type", "email"}, {"username", "target@example.com"}, {"verify", attempt}})["code"];
    };
    // Four guessers, each from its own address, take every attempt of four of the owner's codes in turn.
    for (int guesser = 2; guesser <= 5; ++guesser) {
        Client from(server->baseUrl(), "127.0.0." + std::to_string(guesser));
        ASSERT_EQ(sendCode("target@example.com", "2")["code"], 200);
        const std::string code = *server->latestCode("target@example.com");
        // Five wrong codes from one guesser use up that code, as in the previous test.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(login(from, wrongCode(code)), 412) << "guesser " << guesser;
        EXPECT_EQ(login(*client, code), 412) << "the code the guesses were made against is used up";
        // 31 seconds let the next round's send pass the resend interval.
        server->advanceTime(std::chrono::seconds(31));
    }
    ASSERT_EQ(sendCode("target@example.com", "2")["code"], 200);
    const std::string ownersCode = *server->latestCode("target@example.com");

    // The first guesser has one wrong code left this hour, then it is refused even the right one.
    Client guesser(server->baseUrl(), "127.0.0.2");
    EXPECT_EQ(login(guesser, wrongCode(ownersCode)), 412);
    EXPECT_EQ(login(guesser, ownersCode), 429) << "six wrong codes from this client this hour";
    // The address has had 4 × 5 + 1 = 21 wrong codes, and the owner's client still logs in.
    EXPECT_EQ(login(*client, ownersCode), 200) << "twenty-one wrong codes for the address lock nobody out";

    // 3601 seconds pass the one-hour window, so the guesser's earlier failures no longer count.
    server->advanceTime(std::chrono::seconds(3601));
    ASSERT_EQ(sendCode("target@example.com", "2")["code"], 200);
    EXPECT_EQ(login(guesser, *server->latestCode("target@example.com")), 200) << "an hour later";
}

// Sending is limited per address, per client address and per account: one client cannot send codes to any
// number of addresses, nor one account from any number of clients.
TEST_F(PhoneAndCodeTest, SendingIsLimitedPerClientAndPerAccount) {
    // An interval of 0 removes the per-address wait, leaving only the client limit of 3 and the
    // account limit of 2 per hour.
    ASSERT_TRUE(server->patchConfigJson(
        R"({"verify_codes":{"min_interval_seconds":0,"max_per_client_per_hour":3,"max_per_account_per_hour":2}})"));
    const Json user = guest();
    const std::string token = text(user["token"]);
    Client second(server->baseUrl(), "127.0.0.2");
    Client third(server->baseUrl(), "127.0.0.3");
    // Sends a bind code (type "0"). With a session, the send counts against that account as well
    // as against the sending client.
    auto send = [](Client& from, const std::string& address, const std::string& session = {}) {
        return from.call("/users/sendVerifyCode", {{"type", "0"}, {"username", address}, {"drive", "email"}},
                         session);
    };
    // Trace: the account sends from client 1 and then client 2, so its third send, from client 3,
    // is refused for the account. Client 1 then sends twice more, reaching 3, so its next send is
    // refused for the device. Client 3's only earlier send was refused, so it may send.
    const struct {
        const char* what;
        Client* from;
        const char* address;
        bool withSession;
        int code;
        const char* why;  // a word of the refusal
    } steps[] = {
        {"the account's first", client.get(), "a1@example.com", true, 200, ""},
        {"the account's second, elsewhere", &second, "a2@example.com", true, 200, ""},
        {"the account's third, from a fresh client", &third, "a3@example.com", true, 429, "account"},
        {"the first client's second, no session", client.get(), "c1@example.com", false, 200, ""},
        {"the first client's third", client.get(), "c2@example.com", false, 200, ""},
        {"the first client's fourth", client.get(), "c3@example.com", false, 429, "device"},
        {"another client is not held back", &third, "c3@example.com", false, 200, ""},
    };
    for (const auto& step : steps) {
        const Json answer = send(*step.from, step.address, step.withSession ? token : std::string());
        EXPECT_EQ(answer["code"], step.code) << step.what << ": " << answer.dump();
        // An empty why is found at position 0 of any message, so steps that succeed pass this
        // check.
        EXPECT_NE(text(answer["msg"]).find(step.why), std::string::npos)
            << step.what << ": " << answer.dump();
    }
    EXPECT_FALSE(server->latestCode("a3@example.com")) << "a refused send delivers nothing";

    server->advanceTime(std::chrono::seconds(3601));
    // Once the hour has passed, the account that was refused may send again.
    EXPECT_EQ(send(*client, "a3@example.com", token)["code"], 200) << "an hour later";
}

// Codes are kept like session tokens: a copy of the database and its journal shows none of them, used or not.
TEST(StoredCodesTest, OnlyHashesOfCodesAreStored) {
    // A server of its own with a scratch data directory, so the database files can be read
    // afterwards.
    ScratchDir data;
    ServerOptions options;
    options.dataDir = data.path();
    options.quiet = true;
    Server server(options);
    ASSERT_TRUE(server.start());
    Client client(server.baseUrl());
    std::vector<std::string> codes;
    // One code stays unused and the other is used by a login, so both states are checked.
    for (const char* address : {"kept@example.com", "used@example.com"}) {
        ASSERT_EQ(client.call("/users/sendVerifyCode",
                              {{"type", "2"}, {"username", address}, {"drive", "email"}})["code"],
                  200);
        codes.push_back(*server.latestCode(address));
    }
    ASSERT_EQ(
        client.call("/users/login",
                    {{"type", "email"}, {"username", "used@example.com"}, {"verify", codes[1]}})["code"],
        200);
    // Reads the SQLite database and its write-ahead log as raw bytes and searches them for each
    // six-digit code as text.
    for (const char* file : {"/sandbox.sqlite3", "/sandbox.sqlite3-wal"}) {
        std::ifstream in(data.path() + file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& code : codes)
            EXPECT_EQ(bytes.find(code), std::string::npos) << file << " holds " << code;
    }
}

// Outside JSON is parsed with a bound on nesting; deeper documents are malformed, and the server stays up.
TEST_F(PhoneAndCodeTest, DeeplyNestedJsonIsRefusedAsMalformed) {
    // A hundred thousand nested arrays.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // A valid Apple extension with a 200-level array in an extra field, to show that moderate
    // nesting is still accepted.
    const std::string shallow = "{\"apple\":\"deep-ok\",\"idToken\":\"" +
                                signedIdentityToken(identityClaims("apple", "deep-ok")) +
                                "\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
    // Sent as a plain body: a form body is held to 8 KB by the HTTP layer before any handler sees it.
    auto post = [&](const std::string& path, const FieldList& fields, const std::string& token = {}) {
        // Builds the sealed envelope by hand and posts it as text/plain. A failed request or a
        // non-200 status gives a null Json, which compares unequal to any expected code.
        httplib::Headers headers{{"Token", token}};
        auto res = client->http().Post(path.c_str(), headers,
                                       "envkeydata=" + sealEnvelope(parameterText(fields)), "text/plain");
        return res && res->status == 200 ? Json::parse(res->body, nullptr, false) : Json();
    };
    Json login = post("/users/login", {{"type", "apple"}, {"username", "a"}, {"extension", deep}});
    EXPECT_EQ(login["code"], 400) << login.dump();
    // The guest created after the deep login request shows that the server is still answering.
    Json user = guest();
    Json bind = post("/users/vendor", {{"uid", text(user["uid"])}, {"type", "apple"}, {"extension", deep}},
                     text(user["token"]));
    EXPECT_EQ(bind["code"], 400) << bind.dump();
    // The development endpoints take raw JSON and refuse deep documents with HTTP status 400
    // rather than with a code field.
    auto config = client->http().Post("/dev/config", "{\"popup\":" + deep + "}", "application/json");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 400);
    auto faults = client->http().Post("/dev/faults", deep, "application/json");
    ASSERT_TRUE(faults);
    EXPECT_EQ(faults->status, 400);

    // The 200-level extension goes through the normal call path and must log the token's subject
    // in.
    Json accepted = client->call("/users/login", {{"type", "apple"}, {"extension", shallow}});
    EXPECT_EQ(accepted["code"], 200) << "two hundred levels are still fine: " << accepted.dump();
    EXPECT_EQ(accepted["result"]["apple"], "deep-ok");
}

}  // namespace
}  // namespace sandbox::testing
