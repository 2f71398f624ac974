// The web console over HTTP: off without a password, the log-in and its session cookie, the limit on wrong
// passwords, forms refused without their session's token, hostile texts shown as text, and the settings a QA
// lead changes reaching what the SDK is answered.
#include "console_auth.h"
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <regex>

namespace sandbox::testing {
namespace {

// The console password for every test that keeps SetUp's server. Both the wrong guess in
// ALogInOpensASessionUntilLogOutOrExpiry and this text contain "horse", which that test then looks
// for in the server's log lines.
constexpr const char* kPassword = "correct horse battery staple";

class ConsoleTest : public ServerTest {
  protected:
    // Each test starts with a server whose console is on. Tests that need another setup call
    // startServer again with their own options, as IsOffWithoutAPassword does with empty ones.
    void SetUp() override {
        ServerOptions options;
        options.consolePassword = kPassword;
        startServer(options);
    }

    // Posts a form of the console; `cookie` is the session, sent as a browser would.
    httplib::Result post(const std::string& path, const httplib::Params& form, const std::string& cookie = {},
                         Client* from = nullptr) {
        // The headers are built per call, so a request without a cookie sends no Cookie header at
        // all. `from` lets a test post through another Client, such as one made with a different
        // address; it defaults to the fixture's client.
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return (from ? from : client.get())->http().Post(path.c_str(), headers, form);
    }
    // Follows the same cookie rule as post, but always goes through the fixture's client.
    httplib::Result get(const std::string& path, const std::string& cookie) {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return client->http().Get(path.c_str(), headers);
    }

    // Logs in; the "name=value" of the session cookie.
    std::string logIn(Client* from = nullptr) {
        // A log-in that works answers 303 and puts the session in Set-Cookie. A failure is only
        // recorded by EXPECT_TRUE, so the test goes on and later requests carry an empty cookie.
        auto res = post("/console/login", {{"password", kPassword}}, {}, from);
        EXPECT_TRUE(res && res->status == 303);
        if (!res) return {};
        const std::string setCookie = res->get_header_value("Set-Cookie");
        // Keeps only the text before the first ';', which drops attributes such as Path and
        // Max-Age: "corvane_console=abc; Path=/console" becomes "corvane_console=abc". With no
        // ';', find gives npos and the whole header is kept.
        return setCookie.substr(0, setCookie.find(';'));
    }
    // The token the session's forms carry.
    std::string csrfOf(const std::string& cookie) {
        // The token is scraped from the settings page's hidden input named csrf as lowercase hex.
        // With no response or no match, an empty string comes back, and a later post then sends it
        // as no token.
        auto res = get("/console/settings", cookie);
        std::smatch found;
        EXPECT_TRUE(res &&
                    std::regex_search(res->body, found, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")));
        return res && !found.empty() ? found[1].str() : std::string();
    }
    // Reads the config from the server object itself rather than over HTTP, so a test sees what
    // was stored whatever a page showed.
    Json maintenance() { return Json::parse(server->configJson())["activation"]["mtn"]; }

    // A guest's order of the demo's product, paid with the transaction; its number.
    std::string paidOrder(const std::string& transaction) {
        // Each call makes a new guest, so every paid order belongs to its own uid.
        const Json user = guest();
        const Json order = client->call(
            "/orders/create",
            {{"pf", "3"}, {"uid", text(user["uid"])}, {"productid", kDemoProduct}, {"money", "4.99"}},
            text(user["token"]));
        EXPECT_EQ(order["code"], 200);
        const std::string number = text(order["result"]["out_trade_no"]);
        // The signed receipt names the transaction, the demo product and the uuid from the create
        // answer. The payment goes out as PATCH with the guest's token.
        const Json paid = client->call(
            "/orders/iosPay",
            {{"uid", text(user["uid"])},
             {"out_trade_no", number},
             {"transactionId", transaction},
             {"receipt_data", signedReceipt({{transaction, kDemoProduct, text(order["result"]["uuid"])}})}},
            text(user["token"]), "PATCH");
        EXPECT_EQ(paid["code"], 200) << paid.dump();
        // Set even when the payment's EXPECT failed, so the orders page is always asked about this
        // call's guest.
        lastPaidUid = text(user["uid"]);
        return number;
    }
    // The uid of the guest from the latest paidOrder call; it stays empty until paidOrder runs.
    std::string lastPaidUid;

    // A complete, valid settings form: maintenance on with hold 120 and a notice, a help URL, and
    // a privacy path starting with {base}. The server answers that path as its base URL plus
    // "/pages/privacy". Tests change one field at a time from this form.
    static httplib::Params settingsForm(const std::string& csrf) {
        return {{"csrf", csrf},
                {"mtn_switch", "1"},
                {"mtn_hold", "120"},
                {"mtn_notice", "Back at noon"},
                {"popup_closebtn", "1"},
                {"csturl", "https://help.example.com/ask"},
                {"privacy", "{base}/pages/privacy"}};
    }
};

TEST_F(ConsoleTest, IsOffWithoutAPassword) {
    // Restarts with default options, so no console password is set. Every console path then
    // answers 404, as if the console were absent.
    startServer({});
    for (const char* path : {"/console", "/console/login", "/console/accounts"}) {
        auto res = client->get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << path;
    }
    // Even an empty posted password gets 404 and no cookie, so there is no way in without a
    // configured password.
    auto res = post("/console/login", {{"password", ""}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_TRUE(res->get_header_value("Set-Cookie").empty());
}

TEST_F(ConsoleTest, ALogInOpensASessionUntilLogOutOrExpiry) {
    // Without a cookie the console redirects to the log-in page with 303 rather than answering
    // 401.
    auto page = get("/console", {});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 303);
    EXPECT_EQ(page->get_header_value("Location"), "/console/login");

    // This is a prefix of the right password and it is refused, so the whole text is compared.
    auto wrong = post("/console/login", {{"password", "correct horse"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_TRUE(wrong->get_header_value("Set-Cookie").empty());

    auto right = post("/console/login", {{"password", kPassword}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
    const std::string setCookie = right->get_header_value("Set-Cookie");
    // Each attribute is searched with its leading "; ", so it must stand as an attribute of its
    // own. 28800 seconds is eight hours.
    for (const char* attribute : {"; Path=/console", "; HttpOnly", "; SameSite=Strict", "; Max-Age=28800"}) {
        EXPECT_NE(setCookie.find(attribute), std::string::npos) << setCookie;
    }
    // This fixture's server speaks plain HTTP. OverTlsTheSessionCookieIsSecure checks the opposite
    // case.
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos) << "served over plain HTTP";
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    auto overview = get("/console", cookie);
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->status, 200);
    EXPECT_NE(overview->body.find("Overview"), std::string::npos);
    // The policy is matched as a substring because the header may carry more directives than
    // default-src.
    EXPECT_EQ(overview->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(overview->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);

    // A forged or a stale cookie is no session.
    EXPECT_EQ(get("/console", "corvane_console=" + std::string(64, 'a'))->status, 303);

    // Log-out needs the session's csrf token, so it is fetched first. The answer expires the
    // cookie with Max-Age=0, and replaying the old cookie afterwards shows the server forgot the
    // session too.
    auto out = post("/console/logout", {{"csrf", csrfOf(cookie)}}, cookie);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/console", cookie)->status, 303)
        << "the session ended on the server, not only in the browser";

    // Two half-lifetime steps on the server's clock, with no sleeping. At half the lifetime the
    // session still works; at the full kLifetimeSeconds after log-in it redirects.
    const std::string second = logIn();
    server->advanceTime(std::chrono::seconds(ConsoleSessions::kLifetimeSeconds / 2));
    EXPECT_EQ(get("/console", second)->status, 200);
    server->advanceTime(std::chrono::seconds(ConsoleSessions::kLifetimeSeconds / 2));
    EXPECT_EQ(get("/console", second)->status, 303);

    // No log line may hold "horse", which appears in both the wrong guess and the real password.
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("horse"), std::string::npos) << line;
}

// With its password the console is for a team: a client from another address of this machine logs in as one
// on loopback does (the development endpoints, by contrast, stay loopback-only).
TEST_F(ConsoleTest, WithAPasswordClientsBeyondLoopbackMayLogIn) {
    // Finds the first IPv4 address of this machine outside 127.x. Interfaces without an address
    // and other families are skipped, and the loop stops once one is found.
    std::string other;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it && other.empty(); it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof(text));
            // rfind from position 0 is a prefix test: it gives 0 only when the text starts with
            // "127.".
            if (std::string(text).rfind("127.", 0) != 0) other = text;
        }
        ::freeifaddrs(list);
    }
    // Skipped rather than failed, because a loopback-only machine cannot run this check.
    if (other.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    ServerOptions options;
    // Listening on all addresses is what lets the non-loopback address reach the server at all.
    options.host = "0.0.0.0";
    options.consolePassword = kPassword;
    startServer(options);
    Client remote("http://" + other + ":" + std::to_string(server->port()), other);
    auto in = post("/console/login", {{"password", kPassword}}, {}, &remote);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->status, 303);
    // The same remote client that just logged in still gets 403 from a development endpoint, so
    // the password opens only the console.
    EXPECT_EQ(remote.get("/dev/codes/latest?username=a@b.co")->status, 403);
}

// Over TLS the session cookie is also marked Secure, so a browser never sends it over plain HTTP.
TEST_F(ConsoleTest, OverTlsTheSessionCookieIsSecure) {
    // A TLS server with a scratch data folder. The client then trusts the authority file the
    // server reports, so its HTTPS requests verify.
    ScratchDir dir;
    ServerOptions options;
    options.tls = true;
    options.dataDir = dir.path();
    options.consolePassword = kPassword;
    startServer(options);
    client->trust(server->tlsAuthorityPath());
    auto right = post("/console/login", {{"password", kPassword}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
    const std::string setCookie = right->get_header_value("Set-Cookie");
    // The three attributes must appear together in exactly this order.
    EXPECT_NE(setCookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << setCookie;
    EXPECT_EQ(get("/console", setCookie.substr(0, setCookie.find(';')))->status, 200);
}

// The settings may hold the password itself or only its hash; neither is ever shown by the server.
TEST_F(ConsoleTest, ThePasswordMayBeSetAsAHashAndIsNeverShown) {
    startServer({});
    // The server starts without a password, and the hash of "swordfish" (made with 1000 as the
    // second argument) is patched in. This patch alone lets the console log-in succeed.
    const std::string hash = hashConsolePassword("swordfish", 1000);
    ASSERT_TRUE(server->patchConfigJson(Json{{"console", {{"password_hash", hash}}}}.dump()));
    // A password differing by one trailing character is refused, while the exact one logs in.
    EXPECT_EQ(post("/console/login", {{"password", "swordfish!"}})->status, 401);
    EXPECT_EQ(post("/console/login", {{"password", "swordfish"}})->status, 303);
    // configJson has no "console" key at all. The /dev/config body must not contain the hash's
    // text after its last '$' either.
    EXPECT_EQ(server->configJson().find("console"), std::string::npos);
    auto shown = client->get("/dev/config");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body.find(hash.substr(hash.rfind('$') + 1)), std::string::npos);

    // Emptying password_hash while setting a plain password makes the plain one work. That plain
    // password is not shown either.
    ASSERT_TRUE(server->patchConfigJson(R"({"console": {"password_hash": "", "password": "plain words"}})"));
    EXPECT_EQ(post("/console/login", {{"password", "plain words"}})->status, 303);
    EXPECT_EQ(client->get("/dev/config")->body.find("plain words"), std::string::npos);

    std::string error;
    // A malformed hash is refused by patchConfigJson, and the error names the password_hash field.
    EXPECT_FALSE(
        server->patchConfigJson(R"({"console": {"password_hash": "pbkdf2-sha256$1$zz$00"}})", &error));
    EXPECT_NE(error.find("password_hash"), std::string::npos) << error;
}

TEST_F(ConsoleTest, WrongPasswordsHoldBackTheAddressThatTriedThem) {
    // kMaxFailures wrong guesses from the fixture client's address, each answered 401.
    for (size_t i = 0; i < LoginThrottle::kMaxFailures; ++i) {
        EXPECT_EQ(post("/console/login", {{"password", "guess " + std::to_string(i)}})->status, 401);
    }
    // Even the right password is not checked now.
    auto held = post("/console/login", {{"password", kPassword}});
    ASSERT_TRUE(held);
    // The next attempt, although right, gets 429 with a Retry-After header and no cookie.
    EXPECT_EQ(held->status, 429);
    EXPECT_FALSE(held->get_header_value("Retry-After").empty());
    EXPECT_TRUE(held->get_header_value("Set-Cookie").empty());
    // Another address is not held back by the guesser.
    Client other(server->baseUrl(), "127.0.0.2");
    EXPECT_FALSE(logIn(&other).empty());
    // After kWindowSeconds of server time the first address gets in again, so the hold lasts no
    // longer than that window.
    server->advanceTime(std::chrono::seconds(LoginThrottle::kWindowSeconds));
    EXPECT_FALSE(logIn().empty());
}

// Every form that changes something is refused without the token of the session that sent it.
TEST_F(ConsoleTest, AFormWithoutItsSessionsTokenChangesNothing) {
    // Two sessions from different addresses. Their tokens must differ, so "another session's
    // token" is a genuine token that belongs to the wrong cookie.
    const std::string cookie = logIn();
    const std::string csrf = csrfOf(cookie);
    ASSERT_FALSE(csrf.empty());
    Client other(server->baseUrl(), "127.0.0.3");
    const std::string otherCookie = logIn(&other);
    const std::string otherCsrf = csrfOf(otherCookie);
    ASSERT_NE(csrf, otherCsrf);
    // Four ways a form can lack its own session's token: no token, an all-zero token of the right
    // length, the other session's token, and the right token sent without a cookie.
    const struct {
        const char* name;
        std::string cookie;
        std::string csrf;
    } cases[] = {
        {"no token", cookie, ""},
        {"a wrong token", cookie, std::string(csrf.size(), '0')},
        {"another session's token", cookie, otherCsrf},
        {"no session", "", csrf},
    };
    // A snapshot of the config. All twelve posts (four cases times three forms) must get 403 and
    // leave it exactly as it was.
    const std::string before = server->configJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log-out is in the list as well, so a forged log-out cannot end the session; the final
        // 200 confirms the session survived.
        for (const auto& [path, form] : std::vector<std::pair<std::string, httplib::Params>>{
                 {"/console/settings", settingsForm(c.csrf)},
                 {"/console/faults",
                  {{"csrf", c.csrf}, {"action", "add"}, {"endpoint", "/users/login"}, {"kind", "close"}}},
                 {"/console/logout", {{"csrf", c.csrf}}}}) {
            auto res = post(path, form, c.cookie);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 403) << path;
        }
    }
    EXPECT_EQ(server->configJson(), before);
    guest();  // no fault was added: a guest is created
    EXPECT_EQ(get("/console", cookie)->status, 200) << "still logged in";
}

// Whatever a player or a request puts in a text reaches the page as text.
TEST_F(ConsoleTest, HostileTextsAreShownAsText) {
    // A kit's user id becomes the account's name, and the kit may send any text.
    const std::string hostile = "<script>alert(1)</script>\"'><img src=x onerror=alert(2)>";
    // The hostile text enters as the facebook user id. The log-in answer must return it unchanged
    // as the username, so escaping happens only when the page is built.
    Json login = client->call("/users/login",
                              {{"type", "facebook"}, {"extension", signInExtension("facebook", hostile)}});
    ASSERT_EQ(login["code"], 200) << login.dump();
    ASSERT_EQ(login["result"]["username"], hostile);
    const std::string cookie = logIn();
    // Here <, >, " and ' become entities. Both the search result and the full list must show this
    // form and never a raw "<script" or "<img".
    const std::string escapedName =
        "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&gt;&lt;img src=x onerror=alert(2)&gt;";
    for (const std::string& path :
         {std::string("/console/accounts?q=script"), std::string("/console/accounts")}) {
        auto page = get(path, cookie);
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find(escapedName), std::string::npos) << path << "\n" << page->body;
        EXPECT_EQ(page->body.find("<script"), std::string::npos) << path;
        EXPECT_EQ(page->body.find("<img"), std::string::npos) << path;
    }
    // The search text comes back in the search field, escaped too.
    auto echoed = get("/console/accounts?q=%22%3E%3Cb%3Ebold", cookie);
    ASSERT_TRUE(echoed);
    EXPECT_NE(echoed->body.find("value=\"&quot;&gt;&lt;b&gt;bold\""), std::string::npos);
    EXPECT_EQ(echoed->body.find("<b>bold"), std::string::npos);
}

TEST_F(ConsoleTest, AccountsAreFoundByUidEmailOrPhone) {
    const Json first = guest();
    // The code is sent to a mixed-case address and read back under the lowercase one, and the
    // log-in then uses the lowercase form.
    ASSERT_EQ(sendCode("Tester@Example.com", "2")["code"], 200);
    const std::string code = *server->latestCode("tester@example.com");
    Json mail = client->call("/users/login", {{"type", "email"},
                                              {"username", "tester@example.com"},
                                              {"verify", code},
                                              {"extension", extension({{"email", "tester@example.com"}})}});
    ASSERT_EQ(mail["code"], 200) << mail.dump();
    const std::string cookie = logIn();
    // Each case gives a search text, a uid whose cell must appear (or none) and a uid whose cell
    // must not. "TESTER@" finds the mail account despite the different case, and "100%" finds
    // neither account.
    const struct {
        std::string search;
        std::string uid;  // shown
        std::string notShown;
    } cases[] = {
        {text(first["uid"]), text(first["uid"]), text(mail["result"]["uid"])},
        {"TESTER@", text(mail["result"]["uid"]), text(first["uid"])},
        {"100%", "", text(first["uid"])},  // "%" is a character to find, not a wildcard
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        httplib::Params query{{"q", c.search}};
        // The query goes in as Params, so httplib encodes characters such as "%" and "@" in the
        // URL.
        auto page = client->http().Get("/console/accounts", query, httplib::Headers{{"Cookie", cookie}});
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        // Matching the whole "<td>uid</td>" cell keeps a uid that only appears inside other text
        // from counting.
        if (!c.uid.empty()) EXPECT_NE(page->body.find("<td>" + c.uid + "</td>"), std::string::npos);
        EXPECT_EQ(page->body.find("<td>" + c.notShown + "</td>"), std::string::npos);
    }
}

// What the QA lead saves is what the SDK is answered next.
TEST_F(ConsoleTest, SavedSettingsReachTheActivationAnswer) {
    const std::string cookie = logIn();
    const std::string csrf = csrfOf(cookie);
    auto saved = post("/console/settings", settingsForm(csrf), cookie);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 303);
    // The stored maintenance must equal this object exactly, with switch and hold as numbers built
    // from the form's strings.
    EXPECT_EQ(maintenance(), Json({{"switch", 1}, {"hold", 120}, {"notice", "Back at noon"}}));
    // The activation answer carries the saved switch and help URL, and the privacy link with
    // {base} replaced by the server's base URL.
    const Json detail = client->call("/packages/detail", {{"actived", "1"}});
    EXPECT_EQ(detail["result"]["mtn"]["switch"], 1);
    EXPECT_EQ(detail["result"]["csturl"], "https://help.example.com/ask");
    EXPECT_EQ(detail["result"]["google"]["privacy"], server->baseUrl() + "/pages/privacy");
    // The page shows what was saved.
    auto page = get("/console/settings?saved=1", cookie);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(">Back at noon</textarea>"), std::string::npos);
    EXPECT_NE(page->body.find("name=\"mtn_switch\" value=\"1\" checked"), std::string::npos);

    // Each value here is refused on its own: a negative hold, a non-number, a hold too large, a
    // javascript: URL, a URL with a space, a 3000-character notice and a name holding the control
    // byte \x01.
    const struct {
        const char* field;
        std::string value;
    } refused[] = {
        {"mtn_hold", "-1"},
        {"mtn_hold", "soon"},
        {"mtn_hold", "99999999999"},
        {"csturl", "javascript:alert(1)"},
        {"privacy", "https://example.com/a b"},
        {"mtn_notice", std::string(3000, 'x')},
        {"popup_gamename", std::string("bad\x01name")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.field);
        httplib::Params form = settingsForm(csrf);
        // httplib::Params can hold a name twice, so the valid value is erased before the bad one
        // is added.
        form.erase(r.field);
        form.emplace(r.field, r.value);
        form.erase("mtn_switch");  // would turn maintenance off
        auto res = post("/console/settings", form, cookie);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        // Because mtn_switch was left out, a saved form would have changed the stored switch.
        // Still reading 1 means the whole form was refused, not just the bad field.
        EXPECT_EQ(maintenance()["switch"], 1) << "nothing was saved";
    }
}

TEST_F(ConsoleTest, FaultsSetInTheConsoleFallOnTheEndpoint) {
    const std::string cookie = logIn();
    const std::string csrf = csrfOf(cookie);
    // A code fault for one request on /users/create, answering 503 with a message. The angle
    // brackets of that message must then appear escaped on the faults page.
    auto added = post("/console/faults",
                      {{"csrf", csrf},
                       {"action", "add"},
                       {"endpoint", "/users/create"},
                       {"kind", "code"},
                       {"count", "1"},
                       {"code", "503"},
                       {"msg", "Busy <now>"}},
                      cookie);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 303);
    EXPECT_NE(get("/console/faults", cookie)->body.find("Busy &lt;now&gt;"), std::string::npos);
    // The next create gets the injected 503. Since the count was 1, the guest call right after it
    // succeeds.
    EXPECT_EQ(client->call("/users/create", {{"type", "reg"}})["code"], 503);
    guest();  // the fault was for one request

    // An unknown endpoint, and an unknown fault kind on a real endpoint, are each refused with
    // 400.
    for (const auto& [endpoint, kind] :
         {std::pair{"/nowhere", "code"}, std::pair{"/users/create", "explode"}}) {
        auto res = post("/console/faults",
                        {{"csrf", csrf}, {"action", "add"}, {"endpoint", endpoint}, {"kind", kind}}, cookie);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << endpoint << " " << kind;
    }
    // A close fault is added and then removed by the clear action, which needs no other field.
    // Create answering 200 afterwards shows that clear removed the fault before any request used
    // it.
    ASSERT_EQ(
        post("/console/faults",
             {{"csrf", csrf}, {"action", "add"}, {"endpoint", "/users/create"}, {"kind", "close"}}, cookie)
            ->status,
        303);
    ASSERT_EQ(post("/console/faults", {{"csrf", csrf}, {"action", "clear"}}, cookie)->status, 303);
    EXPECT_EQ(client->call("/users/create", {{"type", "reg"}})["code"], 200);
}

// A credited purchase shows with its transaction and amount, and a live code with its digits.
TEST_F(ConsoleTest, OrdersShowTheirCreditsAndCodesTheirDigits) {
    // The orders page, filtered by the paying guest's uid, must show the order number, the
    // transaction, the amount in its own cell and the state "paid".
    const std::string number = paidOrder("2000000042");
    ASSERT_EQ(sendCode("codes@example.com", "0")["code"], 200);
    const std::string cookie = logIn();
    auto orders = get("/console/orders?uid=" + lastPaidUid, cookie);
    ASSERT_TRUE(orders);
    for (const std::string& shown :
         {number, std::string("2000000042"), std::string("<td>4.99</td>"), std::string("paid")}) {
        EXPECT_NE(orders->body.find(shown), std::string::npos) << shown;
    }
    auto codes = get("/console/codes", cookie);
    ASSERT_TRUE(codes);
    // The live code appears in a cell of its own. After one hour of server time the page must show
    // "expired".
    EXPECT_NE(codes->body.find("<td>" + *server->latestCode("codes@example.com") + "</td>"),
              std::string::npos);
    server->advanceTime(std::chrono::hours(1));
    EXPECT_NE(get("/console/codes", cookie)->body.find("expired"), std::string::npos);
}

// The game server's notices: each with its attempts, and sent again (same delivery id) from the console.
TEST_F(ConsoleTest, DeliveryNoticesShowTheirAttemptsAndAreSentAgainOnRequest) {
    // A local httplib server receives the notices. Its handler runs on the server's own threads,
    // so the list of delivery ids is guarded by a mutex, and receivedIds returns a copy taken
    // under it.
    httplib::Server game;
    std::mutex receivedMutex;
    std::vector<std::string> received;  // the delivery id of each notice
    game.Post("/deliver", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(receivedMutex);
        received.push_back(req.get_header_value("X-Corvane-Delivery"));
        res.set_content("{}", "application/json");
    });
    // Binding to a free loopback port before listening makes the port known before the serving
    // thread starts.
    const int port = game.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { game.listen_after_bind(); });
    auto receivedIds = [&] {
        std::lock_guard lock(receivedMutex);
        return received;
    };
    // Polled without a deadline of its own: the test's timeout is the bound.
    auto waitFor = [](const std::function<bool()>& done) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // The delivery URL and secret are patched in before the order is paid, so that payment
    // produces a notice.
    ASSERT_TRUE(server->patchConfigJson(Json{
        {"delivery",
         {{"url", "http://127.0.0.1:" + std::to_string(port) + "/deliver"},
          {"secret", "s3cret"}}}}.dump()));

    const std::string number = paidOrder("2000000077");
    // Delivery happens in the background, so the test polls the server's record of the order's
    // first delivery until it reads "delivered".
    waitFor([&] {
        auto found = server->deliveries(number);
        return !found.empty() && found.front().state == "delivered";
    });
    const std::string id = server->deliveries(number).front().id;
    const std::string cookie = logIn();
    auto page = get("/console/deliveries?order=" + number, cookie);
    ASSERT_TRUE(page);
    for (const std::string& shown :
         {id, std::string("delivered"), std::string("HTTP 200"), std::string("Re-send")}) {
        EXPECT_NE(page->body.find(shown), std::string::npos) << shown;
    }

    const std::string csrf = csrfOf(cookie);
    // The re-send posts the delivery id and its order and is answered 303. The game must then have
    // seen exactly two posts, both with the same id.
    auto again = post("/console/deliveries", {{"csrf", csrf}, {"id", id}, {"order", number}}, cookie);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 303);
    waitFor([&] { return receivedIds().size() == 2; });
    EXPECT_EQ(receivedIds(), (std::vector<std::string>{id, id}))
        << "the same delivery id, for the game's de-duplication";

    // An unknown delivery id gets 409, and a re-send without a token gets 403.
    EXPECT_EQ(post("/console/deliveries", {{"csrf", csrf}, {"id", "no-such-delivery"}}, cookie)->status, 409);
    EXPECT_EQ(post("/console/deliveries", {{"id", id}}, cookie)->status, 403) << "no token";
    // stop makes listen_after_bind return so the thread can be joined; a std::thread still
    // joinable at destruction would end the program.
    game.stop();
    serving.join();
}

}  // namespace
}  // namespace sandbox::testing
