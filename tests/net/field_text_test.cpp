// Texts from players and devices reach the sandbox server as the one field they were meant to be, whatever
// "&",
// "=", "%" or "+" they hold.
#include "net_fixture.h"
#include "platform/uikit/window.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/net/api_client.h"
#include "sdk/net/server_api.h"

namespace corvane::testing {
namespace {

using platform::Value;

// Starts a quiet sandbox server, then points the game id, `loginUrl` and the stored sdk and pay
// domains at it. It must be started before its `baseUrl()` is read.
class FieldTextTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        showGameWindow();
        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        SDKContext::shared().GameID = "1001";
        SDKContext::shared().loginUrl = server->baseUrl();
        KeychainStore::saveObject(
            kConfigInforKey, Value{{"domain", {{"sdk", server->baseUrl()}, {"pay", server->baseUrl()}}}});
    }

    void TearDown() override {
        // The server is destroyed before `AppTest::TearDown()` runs.
        server.reset();
        AppTest::TearDown();
    }

    // Waits until the shared session has no tasks in flight, then takes the server's last request
    // for the endpoint. On a miss it falls back to an empty `ReceivedRequest` after recording the
    // failure.
    sandbox::ReceivedRequest received(const std::string& endpoint) {
        EXPECT_TRUE(runUntil([] { return platform::net::URLSession::shared().tasksInFlight() == 0; }));
        auto request = server->lastRequest(endpoint);
        EXPECT_TRUE(request && request->envelopeOk) << endpoint;
        return request.value_or(sandbox::ReceivedRequest{});
    }

    std::unique_ptr<sandbox::Server> server;
};

TEST_F(FieldTextTest, TypedPhoneNumberStaysOneField) {
    // A typed number holding "&uid=999" must arrive whole as `username`, and no `uid` field may
    // appear.
    AccountService::sendPhoneCode("1&uid=999", "+82", 5, nullptr);
    const auto request = received("/users/sendVerifyCode");
    EXPECT_EQ(request.fields.at("username"), "1&uid=999");
    EXPECT_EQ(request.fields.count("uid"), 0u);
    EXPECT_EQ(request.fields.at("code"), "+82");
}

TEST_F(FieldTextTest, CarrierNameWithAmpersandStaysInTheFingerprint) {
    setDevice(
        {{"carrier", {{"carrierName", "AT&T"}, {"mobileCountryCode", "310"}, {"mobileNetworkCode", "410"}}}});
    APIClient::requestCountryList(nullptr);
    const auto request = received("/packages/countrys");
    const auto caid = platform::parseJSON(request.fields.at("caid"));
    ASSERT_TRUE(caid && caid->is_object()) << request.fields.at("caid");
    EXPECT_EQ((*caid)["carrierInfo"], "AT&T");
    // `deviceInitTime` still arriving shows the "&" in the carrier name did not cut off the rest
    // of the fingerprint.
    EXPECT_EQ((*caid)["deviceInitTime"].is_string(), true);  // the fields after the carrier arrived too
}

TEST_F(FieldTextTest, RoleNameWithAmpersandAndEqualsStaysOneField) {
    KeychainStore::saveObject(kUserInforKey, Value{{"uid", "100001"}, {"token", "t"}});
    ServerAPI::createOrder({{"productid", "gem.100"}, {"rolename", "Knights & Dragons=1 100%+"}},
                           [](const Value&) {});
    const auto request = received("/orders/create");
    EXPECT_EQ(request.fields.at("rolename"), "Knights & Dragons=1 100%+");
    // A split at "&" would have produced a " Dragons" key; its absence, together with the whole
    // `rolename`, shows the value stayed one field.
    EXPECT_EQ(request.fields.count(" Dragons"), 0u);
    EXPECT_EQ(request.fields.at("productid"), "gem.100");
}

}  // namespace
}  // namespace corvane::testing
