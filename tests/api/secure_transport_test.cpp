// The SDK against the sandbox server over HTTPS on loopback: a game trusts a development server's authority
// through its Info.plist and then logs in and buys as over any other server; a certificate that is not signed
// by a trusted authority, does not name the host or has expired is refused with its own error and reason.
#include "manager_fixture.h"

#include "platform/foundation/app_sandbox.h"
#include "sdk/net/api_client.h"
#include "support/test_certificates.h"

#include <filesystem>

namespace corvane::testing {
namespace {

// Each test restarts the sandbox server with its own options, sets which authority the SDK trusts,
// then drives one SDK request and waits on the run loop for its answer.
class SecureTransportTest : public ManagerTest {
  protected:
    // Drops the old server first, so a loop can serve one case after another. The configuration
    // patch is applied only after start succeeds. An ASSERT here returns only from this helper, so
    // a failed start does not stop the calling test.
    void serve(sandbox::ServerOptions options) {
        server.reset();
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        ASSERT_TRUE(server->patchConfigJson(kTestAppServerSettings));
    }

    // An empty authority writes an empty Value under CorvaneSettings, which leaves no
    // TrustedAuthority at all; the "authority not trusted" case depends on that.
    void trust(const std::string& authority) {
        setInfo("CorvaneSettings", authority.empty() ? Value() : Value{{"TrustedAuthority", authority}});
    }

    // initSDK against the server as a fresh launch does; the error it ends with.
    Error initialiseOnce() {
        // relaunch comes first so initSDK starts from a fresh launch's state. If runUntil gives
        // up, the EXPECT fails and the default-constructed Error is returned.
        relaunch();
        bool answered = false;
        Error error;
        SDKEntry::shared().initSDK("2001", "1001", server->baseUrl(),
                                   [&](const Dictionary&, bool, const Error& e) {
                                       error = e;
                                       answered = true;
                                   });
        EXPECT_TRUE(runUntil([&] { return answered; }));
        return error;
    }

    // One activation request through the SDK's request core (initSDK would retry a refusal nine times more).
    Error activateOnce() {
        // An empty ConfigInfor counts as no activation, and loginUrl is set directly, so the
        // request goes to this server without initSDK.
        KeychainStore::saveObject(kConfigInforKey, Value::object());
        SDKContext::shared().loginUrl = server->baseUrl();
        bool answered = false;
        Error error;
        APIClient::requestActivationExplained({{"actived", "0"}}, [&](bool, const Value&, const Error& e) {
            error = e;
            answered = true;
        });
        EXPECT_TRUE(runUntil([&] { return answered; }));
        return error;
    }
};

TEST_F(SecureTransportTest, LogsInAndBuysOverHttpsWithTheDevelopmentAuthority) {
    TempDir data;
    sandbox::ServerOptions options;
    options.tls = true;
    options.dataDir = data.path();
    serve(options);
    ASSERT_EQ(server->baseUrl().rfind("https://", 0), 0u) << server->baseUrl();
    trust(server->tlsAuthorityPath());
    platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", R"({"products": [
      {"productId": "gem.500", "type": "consumable", "price": "4.99", "currency": "USD", "title": "500 gems",
       "description": "A chest of gems"}]})");

    // initialiseOnce must end with no error, so the activation request crossed TLS and was
    // answered.
    ASSERT_FALSE(initialiseOnce()) << "activation over HTTPS";
    const Value user = storeGuest();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    EXPECT_EQ(game->calls[0].data["success"], true);
    EXPECT_EQ(game->calls[0].data["user"]["uid"], user["uid"]);

    PayOrder order;
    order.roleid = "42";
    order.productid = "gem.500";
    order.money = "4.99";
    SDKManager::shared().pay(order);
    ASSERT_TRUE(runUntil([&] { return game->count("purchaseCredited") == 1; }));
    // Exactly one purchase report reached the server and it credited once, so the purchase crossed
    // TLS just as the login did.
    EXPECT_EQ(server->requestCount("/orders/iosPay"), 1);
    EXPECT_EQ(server->creditCount(), 1);
}

TEST_F(SecureTransportTest, OnlyAWholeCertificateOfATrustedAuthorityIsAccepted) {
    TempDir dir;
    test_certificates::Authority authority;
    const std::string authorityPath = dir.path() + "/authority.pem";
    authority.writeCertificate(authorityPath);
    // The copy lets the setting name the authority by its bare file name, which the second case
    // resolves inside the bundle.
    std::filesystem::copy_file(authorityPath, bundlePath() + "/qa-authority.pem");
    constexpr long kDay = 86400;
    const auto good = authority.issue(dir.path(), "good", {"127.0.0.1"});
    const auto otherHost = authority.issue(dir.path(), "localhost-only", {"localhost"});
    // The last two arguments place the validity window in seconds: the expired certificate's
    // window lies wholly in the past and the early one's starts a day ahead.
    const auto expired = authority.issue(dir.path(), "expired", {"127.0.0.1"}, -2 * kDay, -kDay);
    const auto early = authority.issue(dir.path(), "early", {"127.0.0.1"}, kDay, 2 * kDay);
    // An accepted case has an empty reason; find("") returns 0, so its detail check passes
    // whatever the detail says.
    const struct {
        const char* name;
        test_certificates::Authority::Issued certificate;
        std::string trusted;  // the "TrustedAuthority" setting
        ErrorCode expected;
        const char* reason;  // in the detail
    } cases[] = {
        {"trusted authority by path", good, authorityPath, ErrorCode::None, ""},
        {"trusted authority by name in the bundle", good, "qa-authority.pem", ErrorCode::None, ""},
        {"authority not trusted", good, "", ErrorCode::CertificateRejected,
         "not signed by a trusted authority"},
        {"setting names no file", good, dir.path() + "/missing.pem", ErrorCode::CertificateRejected,
         "not signed by a trusted authority"},
        {"another host name", otherHost, authorityPath, ErrorCode::CertificateRejected,
         "not for this host name"},
        {"expired", expired, authorityPath, ErrorCode::CertificateRejected, "has expired"},
        {"not valid yet", early, authorityPath, ErrorCode::CertificateRejected, "not valid yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::ServerOptions options;
        options.tlsCertificatePath = c.certificate.certificatePath;
        options.tlsKeyPath = c.certificate.keyPath;
        serve(options);
        trust(c.trusted);
        const Error error = activateOnce();
        EXPECT_EQ(error.code, c.expected) << toString(error);
        EXPECT_NE(error.detail.find(c.reason), std::string::npos) << error.detail;
        // No request reaching the activation path on refusal shows the certificate is turned down
        // before any request is sent.
        const int activations = server->requestCount("/packages/detail");
        EXPECT_EQ(activations, c.expected == ErrorCode::None ? 1 : 0)
            << "a refused certificate sends nothing";
    }
    // A rejected certificate is classed as safe to retry and prints under its enum name.
    EXPECT_TRUE(isRetrySafe(ErrorCode::CertificateRejected));
    EXPECT_STREQ(toString(ErrorCode::CertificateRejected), "CertificateRejected");
}

}  // namespace
}  // namespace corvane::testing
