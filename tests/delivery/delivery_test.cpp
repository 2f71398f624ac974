// Delivery notices from the sandbox server in this process to the example game server's receiver: exactly
// one grant per credited order whatever the game server does (down, slow past the timeout, answering 500),
// none for an order that was not credited, the notice's content and signature, and where it may go.
#include "delivery_address.h"
#include "delivery_fixture.h"
#include "delivery_notice.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sandbox::testing {
namespace {

// Each test gets the shared game server on a free port plus the in-process sandbox that
// `startSandbox` builds. Members are built in declaration order, so `folder` exists before `game`
// opens its grants file in it. They are destroyed in reverse, so `server` goes first, then `game`,
// then `folder`.
class DeliveryTest : public ::testing::Test {
  protected:
    // Tests that loop over cases start their own game servers and leave this one idle.
    void SetUp() override { ASSERT_TRUE(game.start()); }

    // This member hides the free `startSandbox` of the fixture header, which runs the sandbox as a
    // child process; inside this class the sandbox is a `Server` in this process.
    void startSandbox(const nlohmann::json& delivery, bool webPayment = false) {
        ServerOptions options;
        // The sink appends under `linesMutex` so `logLines()` can copy the lines while the server
        // may still be logging.
        options.logSink = [this](const std::string& line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        };
        // Assigning a new `Server` destroys the previous one; the looping tests call
        // `server->stop()` before the next case reaches this line.
        server = std::make_unique<Server>(std::move(options));
        ASSERT_TRUE(server->start());
        std::string error;
        // Delivery and the web payment switch are applied in one patch after start, before any
        // player exists, so every order of the test sees them.
        ASSERT_TRUE(server->patchConfigJson(
            nlohmann::json{{"delivery", delivery}, {"orders", {{"web_payment", webPayment}}}}.dump(), &error))
            << error;
    }

    // Records are looked up by the order's `out_trade_no`. No record gives `nullopt`; more than
    // one fails the test but still returns the first.
    std::optional<DeliveryInfo> deliveryOf(const Json& order) {
        auto found = server->deliveries(text(order["out_trade_no"]));
        if (found.empty()) return std::nullopt;
        EXPECT_EQ(found.size(), 1u) << "one notice per credit";
        return found.front();
    }
    // Only the state "delivered" counts; "failed" and any other state give false.
    bool delivered(const Json& order) {
        auto delivery = deliveryOf(order);
        return delivery && delivery->state == "delivered";
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    ScratchDir folder;
    GameServer game{folder.path()};
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::unique_ptr<Server> server;
};

// Each case gets a new game server and sandbox. `before` sets the fault once the sandbox is
// configured but before the player pays; `then` runs after the payment, while delivery is already
// under way.
TEST_F(DeliveryTest, EachCreditIsGrantedOnceWhateverTheGameServerDoes) {
    struct Case {
        const char* what;
        std::function<void(GameServer&)> before;  // the game server's behaviour when the player pays
        std::function<void(GameServer&, Server&, const Json&)> then;
        int expectedStatusOfFirstAttempt;
    };
    const Case cases[] = {
        {"down, then up", [](GameServer& g) { g.stop(); },
         [](GameServer& g, Server& s, const Json& order) {
             // Up again once the sandbox has found it down a few times.
             ASSERT_TRUE(eventually([&] {
                 // Three or more recorded attempts prove the sandbox has already met the closed
                 // port several times before the game server returns.
                 auto found = s.deliveries(text(order["out_trade_no"]));
                 return !found.empty() && found.front().attempts.size() >= 3;
             }));
             // `stop()` keeps `port_`, so the restart binds the very port that the sandbox's
             // configured URL names; a free port would never be reached.
             const int port = g.port();
             ASSERT_TRUE(g.start(port));
         },
         0},
        {"answering 500", [](GameServer& g) { g.fail500Next(3); }, nullptr, 500},
        {"slow past the timeout", [](GameServer& g) { g.slowNext(1, std::chrono::milliseconds(3000)); },
         nullptr, 0},
    };
    // Case "answering 500": three 500s, then a grant. Case "slow": the first notice is granted but
    // answered after 3000 ms, past the 500 ms timeout. The sandbox therefore sends again, and the
    // grant count must still be 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir gameData;
        GameServer fresh(gameData.path());
        ASSERT_TRUE(fresh.start());
        startSandbox(deliverySettings(fresh.url()));
        c.before(fresh);
        Player player(server->baseUrl());
        const Json order = player.order();
        // 200 is the receipt verification's "code", meaning the order was credited and a notice is
        // due.
        ASSERT_EQ(player.pay(order, "7100000001"), 200);
        if (c.then) c.then(fresh, *server, order);
        ASSERT_TRUE(eventually([&] { return delivered(order); }));

        auto delivery = deliveryOf(order);
        ASSERT_TRUE(delivery);
        // The first attempt always failed, down, 500 or timed out, so a delivered record needs at
        // least one retry.
        ASSERT_GE(delivery->attempts.size(), 2u) << "the first attempt was no delivery";
        // Status 0 means no HTTP answer was read: connection refused while down, or the timeout in
        // the slow case. Only the 500 case records a real status.
        EXPECT_EQ(delivery->attempts.front().status, c.expectedStatusOfFirstAttempt);
        EXPECT_FALSE(delivery->attempts.front().error.empty());
        EXPECT_EQ(delivery->attempts.back().status, 200);
        EXPECT_TRUE(delivery->deliveredAtMs.has_value());
        // The whole map is compared, so a second grant for the order or a grant for another order
        // both fail, including in the slow case where the first attempt was already granted.
        EXPECT_EQ(fresh.grantsPerOrder(), (std::map<std::string, int>{{text(order["out_trade_no"]), 1}}));
        // Stops this case's sandbox before the loop replaces it; `fresh` and `gameData` end with
        // the iteration.
        server->stop();
    }
}

// Four orders: one never paid, one refused for a different product, one paid by receipt twice with
// the same transaction, and one paid on the page twice. Only the second and fourth are credited,
// once each.
TEST_F(DeliveryTest, OneSignedNoticePerCreditAndNoneWithoutOne) {
    startSandbox(deliverySettings(game.url()), /*webPayment=*/true);
    Player player(server->baseUrl());
    const Json unpaid = player.order();
    const Json refused = player.order();
    EXPECT_EQ(player.pay(refused, "7200000001", "com.corvane.demo.gems100"), 400) << "another product";
    const Json paid = player.order();
    ASSERT_EQ(player.pay(paid, "7200000002"), 200);
    EXPECT_EQ(player.pay(paid, "7200000002"), 200) << "a repeat is answered as before";
    const Json paidOnPage = player.order();
    ASSERT_TRUE(player.payOnPage(paidOnPage));
    EXPECT_FALSE(player.payOnPage(paidOnPage)) << "already paid";

    ASSERT_TRUE(eventually([&] { return delivered(paid) && delivered(paidOnPage); }));
    // Counting all records, not just the two orders, shows the repeat payment and the failed ones
    // made no notice at all.
    EXPECT_EQ(server->deliveries().size(), 2u)
        << "nothing for the unpaid or refused order, nothing for a repeat";
    EXPECT_FALSE(deliveryOf(unpaid));
    EXPECT_FALSE(deliveryOf(refused));
    EXPECT_EQ(game.grantsPerOrder(), (std::map<std::string, int>{{text(paid["out_trade_no"]), 1},
                                                                 {text(paidOnPage["out_trade_no"]), 1}}));

    // What the game server was told of the receipt's credit.
    const auto delivery = deliveryOf(paid);
    // The notice is matched by the `X-Corvane-Delivery` header the fixture stored, tying the
    // posted request to the sandbox's record.
    ASSERT_TRUE(delivery);
    const auto notices = game.notices();
    auto notice = std::find_if(notices.begin(), notices.end(),
                               [&](const auto& n) { return n.deliveryId == delivery->id; });
    ASSERT_NE(notice, notices.end());
    EXPECT_EQ(notice->path, kNoticePath);
    // `amount` is `money` in hundredths: "4.99" gives 499. The player sent environment "sandbox",
    // and the notice carries "Sandbox".
    const nlohmann::json expected = {{"delivery_id", delivery->id},
                                     {"out_trade_no", paid["out_trade_no"]},
                                     {"transaction_id", "7200000002"},
                                     {"uid", player.uid()},
                                     {"sid", "s7"},
                                     {"roleid", "role-42"},
                                     {"rolename", "Aria"},
                                     {"productid", kDemoProduct},
                                     {"amount", 499},
                                     {"money", "4.99"},
                                     {"attach", "chest=3"},
                                     {"environment", "Sandbox"}};
    // Only the listed keys are checked one by one; `credited_at` is checked for type only, since
    // its value depends on when the payment was credited.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(notice->body[key], value) << key;
    EXPECT_TRUE(notice->body["credited_at"].is_number_integer());
    // The record's stored body must equal the parsed post exactly, extra keys included.
    EXPECT_EQ(nlohmann::json::parse(delivery->body), notice->body) << "the record holds what was posted";

    // The secret is a setting nobody reads back: not in the log, not in the configuration shown.
    for (const std::string& line : logLines()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    // The secret must be absent both from the configuration JSON the server returns and from what
    // `/dev/config` serves over HTTP.
    EXPECT_EQ(server->configJson().find(kSecret), std::string::npos);
    Client local(server->baseUrl());
    auto shown = local.get("/dev/config");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body.find(kSecret), std::string::npos);
}

// With a maximum of 3 attempts and a wrong secret, the record must end "failed" after exactly
// three 401s, with nothing granted.
TEST_F(DeliveryTest, ANoticeTheGameServerCannotVerifyIsNeverGranted) {
    // The sandbox signs with another secret than the game's: every attempt is refused, and after the last one
    // the notice is given up; a re-send starts a new round, refused alike.
    nlohmann::json settings = deliverySettings(game.url(), 500, 3);
    settings["secret"] = "not-the-game-servers-secret";
    startSandbox(settings);
    Player player(server->baseUrl());
    const Json order = player.order();
    ASSERT_EQ(player.pay(order, "7300000001"), 200);
    // Polling stops at "failed" rather than "delivered", which would never come with the wrong
    // secret.
    ASSERT_TRUE(eventually([&] { return deliveryOf(order) && deliveryOf(order)->state == "failed"; }));
    auto delivery = deliveryOf(order);
    ASSERT_EQ(delivery->attempts.size(), 3u);
    for (const auto& attempt : delivery->attempts) {
        // The error text must carry the receiver's "bad signature" message, showing the sandbox
        // keeps what the game server answered.
        EXPECT_EQ(attempt.status, 401);
        EXPECT_NE(attempt.error.find("bad signature"), std::string::npos) << attempt.error;
    }
    EXPECT_TRUE(game.grants().empty());

    // Settings mended, the notice sent again by hand (as from the console): granted once, same delivery id.
    ASSERT_TRUE(server->patchConfigJson(nlohmann::json{{"delivery", {{"secret", kSecret}}}}.dump()));
    // The re-send appends to the same record: 3 failed attempts plus 1 successful one gives the 4
    // checked below, and the grant carries the original delivery id.
    ASSERT_TRUE(server->resendDelivery(delivery->id));
    ASSERT_TRUE(eventually([&] { return delivered(order); }));
    EXPECT_EQ(deliveryOf(order)->attempts.size(), 4u);
    ASSERT_EQ(game.grants().size(), 1u);
    EXPECT_EQ(game.grants().front().deliveryId, delivery->id);
    // An unknown delivery id is refused rather than creating a record.
    EXPECT_FALSE(server->resendDelivery("no-such-delivery"));
}

// The allowed-hosts entry names the game server's host and port, so only an order address on that
// exact port may replace the default "/default" target.
TEST_F(DeliveryTest, TheOrdersCallbackAddressIsUsedOnlyForAnAllowedHost) {
    nlohmann::json settings = deliverySettings(game.url("/default"));
    settings["allowed_hosts"] = {"127.0.0.1:" + std::to_string(game.port())};
    startSandbox(settings);
    Player player(server->baseUrl());
    // The fixture records `req.path`, which holds no query, so the expected path is
    // "/from-the-order" without "?game=7".
    const Json allowed = player.order({{"cburl", game.url("/from-the-order?game=7")}});
    // Port 1 is not the listed port and a file URL is not http, so both notices go to "/default"
    // instead. They are still delivered there.
    const Json otherPort = player.order({{"cburl", "http://127.0.0.1:1/elsewhere"}});
    const Json otherScheme = player.order({{"cburl", "file:///etc/passwd"}});
    ASSERT_EQ(player.pay(allowed, "7400000001"), 200);
    ASSERT_EQ(player.pay(otherPort, "7400000002"), 200);
    ASSERT_EQ(player.pay(otherScheme, "7400000003"), 200);
    ASSERT_TRUE(
        eventually([&] { return delivered(allowed) && delivered(otherPort) && delivered(otherScheme); }));
    std::map<std::string, std::string> pathOf;
    // Notices are keyed by the `out_trade_no` in their body; a later notice for the same order
    // would overwrite the earlier path.
    for (const auto& notice : game.notices()) pathOf[notice.body.value("out_trade_no", "")] = notice.path;
    EXPECT_EQ(pathOf[text(allowed["out_trade_no"])], "/from-the-order");
    EXPECT_EQ(pathOf[text(otherPort["out_trade_no"])], "/default");
    EXPECT_EQ(pathOf[text(otherScheme["out_trade_no"])], "/default");
    const auto log = logLines();
    // Passing over an order's address is logged with this wording.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("\"allowed_hosts\" does not list") != std::string::npos;
    }));
}

TEST_F(DeliveryTest, AnHttpsGameServerIsTrustedOnlyThroughItsAuthorityAndForItsName) {
    test_certificates::Authority authority;
    const std::string authorityPath = folder.path() + "/authority.pem";
    authority.writeCertificate(authorityPath);
    const auto rightName = authority.issue(folder.path(), "right", {"127.0.0.1"});
    const auto wrongName = authority.issue(folder.path(), "wrong", {"game.example.com"});
    struct Case {
        const char* what;
        test_certificates::Authority::Issued certificate;
        bool trustAuthority;
        bool delivered;
    };
    const Case cases[] = {
        {"trusted through \"ca_file\"", rightName, true, true},
        {"an authority the sandbox does not know", rightName, false, false},
        {"a certificate for another name", wrongName, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir gameData;
        GameServer secure(gameData.path());
        secure.useTls(c.certificate.certificatePath, c.certificate.keyPath);
        ASSERT_TRUE(secure.start());
        // Two attempts with a 2000 ms timeout let the failing cases reach "failed" quickly while
        // leaving time for TLS handshakes.
        nlohmann::json settings = deliverySettings(secure.url(), 2000, 2);
        // An empty `ca_file` leaves the test authority unknown to the sandbox.
        settings["ca_file"] = c.trustAuthority ? authorityPath : "";
        startSandbox(settings);
        Player player(server->baseUrl());
        const Json order = player.order();
        ASSERT_EQ(player.pay(order, "7600000001"), 200);
        // The loop waits for either final state, since two of the three cases must end "failed".
        ASSERT_TRUE(eventually([&] {
            auto delivery = deliveryOf(order);
            return delivery && (delivery->state == "delivered" || delivery->state == "failed");
        }));
        auto delivery = deliveryOf(order);
        EXPECT_EQ(delivery->state, c.delivered ? "delivered" : "failed");
        EXPECT_EQ(secure.grants().size(), c.delivered ? 1u : 0u);
        if (!c.delivered) {
            // The handshake fails before any HTTP answer, so the last status is 0 and the error
            // must mention the certificate.
            EXPECT_EQ(delivery->attempts.back().status, 0);
            EXPECT_NE(delivery->attempts.back().error.find("certificate"), std::string::npos)
                << delivery->attempts.back().error;
        }
        server->stop();
    }
}

// The cases show that a listed host without a port accepts any port (8443 above) and matches
// without regard to case, while an entry with a port pins that port (9002 and the default 80 are
// refused). The chosen address is returned exactly as the order gave it.
TEST(DeliveryAddressTest, OnlyHttpAddressesOfAllowedHostsAreBelieved) {
    DeliverySettings settings;
    settings.secret = kSecret;
    settings.url = "https://game.example.com/notices";
    settings.allowedHosts = {"shard1.example.com", "127.0.0.1:9000", "[::1]:9001"};
    struct Case {
        const char* cburl;
        const char* expected;
    };
    const Case cases[] = {
        {"", "https://game.example.com/notices"},
        {"https://shard1.example.com/pay?x=1", "https://shard1.example.com/pay?x=1"},
        {"HTTP://SHARD1.example.com:8443/pay", "HTTP://SHARD1.example.com:8443/pay"},
        {"http://127.0.0.1:9000/cb", "http://127.0.0.1:9000/cb"},
        {"http://[::1]:9001/cb", "http://[::1]:9001/cb"},
        // Passed over for the game's own address:
        {"http://127.0.0.1:9002/cb", "https://game.example.com/notices"},
        {"http://127.0.0.1/cb", "https://game.example.com/notices"},
        {"http://169.254.169.254/latest/meta-data", "https://game.example.com/notices"},
        {"http://shard1.example.com.evil.test/cb", "https://game.example.com/notices"},
        {"http://user@shard1.example.com/cb", "https://game.example.com/notices"},
        {"http://shard1.example.com@10.0.0.1/cb", "https://game.example.com/notices"},
        {"ftp://shard1.example.com/cb", "https://game.example.com/notices"},
        {"shard1.example.com/cb", "https://game.example.com/notices"},
        {"http://shard1.example.com/a b", "https://game.example.com/notices"},
        {"http://shard1.example.com:99999/cb", "https://game.example.com/notices"},
        {"http://shard1.example.com\r\nX: y/cb", "https://game.example.com/notices"},
    };
    for (const Case& c : cases) {
        // `note` is filled but unchecked here; only the returned target is compared.
        std::string note;
        EXPECT_EQ(deliveryTarget(settings, c.cburl, &note), c.expected) << c.cburl;
    }
    // Without the game's own address a passed-over address leaves no target; without a secret nothing is
    // sent at all.
    DeliverySettings noDefault = settings;
    // With no default URL, an address that was passed over leaves an empty target, and the note
    // must say no notice is sent.
    noDefault.url.clear();
    std::string note;
    EXPECT_EQ(deliveryTarget(noDefault, "http://10.0.0.1/cb", &note), "");
    EXPECT_NE(note.find("no notice is sent"), std::string::npos) << note;
    // Without a secret even an allowed address gives an empty target; a null note pointer is
    // accepted.
    DeliverySettings noSecret = settings;
    noSecret.secret.clear();
    EXPECT_EQ(deliveryTarget(noSecret, "https://shard1.example.com/pay", nullptr), "");

    // The start-up line names the origin and the allowed hosts, never the secret or the address's query.
    settings.url = "https://game.example.com/notices?key=k1";
    // The summary shows the origin with the https default port 443 filled in and drops the query,
    // so "key=k1" must not appear.
    const std::string summary = deliverySummary(settings);
    EXPECT_NE(summary.find("https://game.example.com:443"), std::string::npos) << summary;
    EXPECT_NE(summary.find("shard1.example.com"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("key=k1"), std::string::npos) << summary;
    EXPECT_EQ(summary.find(kSecret), std::string::npos) << summary;
    // Without a secret the summary reports delivery as off.
    EXPECT_NE(deliverySummary(noSecret).find("off"), std::string::npos);

    // Parsing lowercases the host, supplies port 443, turns the missing path into "/", keeps the
    // query and drops the fragment.
    auto address = DeliveryAddress::parse("https://Shard1.example.com?x=1#frag");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->origin(), "https://shard1.example.com:443");
    EXPECT_EQ(address->target, "/?x=1");
}

// Each setting is refused for a different reason: a target or allowed hosts without a secret, a
// non-http scheme, hosts given as a string, zero attempts, a first retry longer than the maximum,
// a zero timeout, or delivery given as an array.
TEST(DeliverySettingsTest, SettingsThatCannotWorkAreRefused) {
    const char* refused[] = {
        R"({"delivery": {"url": "http://127.0.0.1:9/n"}})",  // a target without a secret
        R"({"delivery": {"allowed_hosts": ["game.example.com"]}})",
        R"({"delivery": {"url": "gopher://game.example.com/", "secret": "s"}})",
        R"({"delivery": {"allowed_hosts": "game.example.com", "secret": "s"}})",
        R"({"delivery": {"secret": "s", "max_attempts": 0}})",
        R"({"delivery": {"secret": "s", "retry_first_ms": 500, "retry_max_ms": 100}})",
        R"({"delivery": {"secret": "s", "timeout_ms": 0}})",
        R"({"delivery": []})",
    };
    // Every error must name "delivery" and must not quote the secret "s" back.
    for (const char* settings : refused) {
        std::string error;
        EXPECT_EQ(parseConfig(settings, &error), nullptr) << settings;
        EXPECT_NE(error.find("delivery"), std::string::npos) << error;
        EXPECT_EQ(error.find("\"s\""), std::string::npos) << "the secret is not repeated: " << error;
    }
    // A URL together with a secret is the smallest configuration that is accepted, and its URL is
    // kept unchanged.
    auto fine = parseConfig(R"({"delivery": {"url": "https://game.example.com/n", "secret": "s"}})", nullptr);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->delivery.url, "https://game.example.com/n");
}

}  // namespace
}  // namespace sandbox::testing
