// The account flows' end-to-end tests: a fresh app with a key window, the sandbox server in-process on port 0
// with an in-memory store, the attribution kit started, and the SDK activated against that server so that
// every account request goes to it. Tests drive the flows as the panels do and look at what the server
// received, what the player saw (toasts, alerts) and what the keychain holds.
#pragma once

#include "platform/foundation/values.h"
#include "platform/net/url_session.h"
#include "platform/services/attribution_kit.h"
#include "platform/services/identity_token.h"
#include "platform/uikit/application.h"
#include "platform/uikit/progress_hud.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/api_client.h"
#include "sdk/ui/ui_text.h"
#include "support/app_test.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

using platform::Value;

// What a flow's completion received.
struct FlowAnswer {
    int calls = 0;
    EntranceType entrance = 0;
    std::int64_t code = 0;
    Value data;
    bool success = false;
};

// What a request's completion received.
struct RequestAnswer {
    int calls = 0;
    bool success = false;
    Value data;
    std::int64_t code = 0;
    std::string message;
};

class AccountFlowsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The switch warning's coloured range is checked against the English text.
        setDevice({{"preferredLanguages", Value::array({"en-US"})}});
        host = showGameWindow();
        window = gameWindow();

        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        // The server knows this app's client ids at the sign-in services, as a studio configures its own.
        ASSERT_TRUE(server->patchConfigJson(Value{{"sign_in",
                                                   {{"google", {{"client_ids", {kGoogleClientID}}}},
                                                    {"apple", {{"client_ids", {kBundleID}}}},
                                                    {"facebook", {{"client_ids", {kFacebookAppID}}}}}}}
                                                .dump()));
        SDKContext::shared().GameID = "1001";
        SDKContext::shared().loginUrl = server->baseUrl();
        platform::AttributionKit::start({"test-app-token"});
    }

    void TearDown() override {
        server.reset();
        AppTest::TearDown();
    }

    // The test app's client ids: its bundle id, its FacebookAppID, and the Google client id the tests that
    // sign in with Google write into its Firebase settings.
    static constexpr const char* kBundleID = "com.corvane.tests";
    static constexpr const char* kFacebookAppID = "100000000000001";
    static constexpr const char* kGoogleClientID = "123-abc.apps.googleusercontent.com";

    // Identity tokens as the sign-in kits hand them over to this app.
    static std::string appleToken(const std::string& user) {
        return platform::identity_token::issue({platform::identity_token::kAppleIssuer, kBundleID, user, {}},
                                               {})
            .value_or("");
    }
    static std::string googleToken(const std::string& email) {
        return platform::identity_token::issue(
                   {platform::identity_token::kGoogleIssuer, kGoogleClientID, "g-" + email, email}, {})
            .value_or("");
    }
    static std::string facebookToken(const std::string& userID) {
        return platform::identity_token::issue(
                   {platform::identity_token::kFacebookIssuer, kFacebookAppID, userID, {}}, {})
            .value_or("");
    }

    // A real activation: its "result" becomes ConfigInfor, whose "domain" points back at the sandbox server.
    void activate() {
        RequestAnswer answer;
        APIClient::requestActivation(
            {{"actived", "0"}}, [&](bool success, const Value& data, int code, const std::string& message) {
                answer = {1, success, data, code, message};
            });
        ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success) << answer.message;
        KeychainStore::saveObject(kConfigInforKey, answer.data);
    }

    static AccountService::FlowResult record(FlowAnswer& answer) {
        return [&answer](EntranceType entrance, std::int64_t code, const Value& data, bool success) {
            ++answer.calls;
            answer.entrance = entrance;
            answer.code = code;
            answer.data = data;
            answer.success = success;
        };
    }

    static AccountService::RequestResult record(RequestAnswer& answer) {
        return [&answer](bool success, const Value& data, std::int64_t code, const std::string& message) {
            ++answer.calls;
            answer.success = success;
            answer.data = data;
            answer.code = code;
            answer.message = message;
        };
    }

    template <class Answer>
    void waitFor(const Answer& answer) {
        ASSERT_TRUE(runUntil([&] { return answer.calls > 0; }));
        settleNetwork();
    }

    // Until no request is in flight and every answer's completion has run.
    void settleNetwork() {
        ASSERT_TRUE(runUntil([] { return platform::net::URLSession::shared().tasksInFlight() == 0; }));
        runFor(platform::seconds(0.1));
    }

    // A guest created through the flows and stored as the logged-in user.
    Value createGuest() {
        RequestAnswer answer;
        AccountService::createGuestAccount(record(answer));
        waitFor(answer);
        EXPECT_TRUE(answer.success) << answer.message;
        return answer.data;
    }

    // Asks the server for a code the way the forms do and reads it from the server's side.
    std::string requestCode(const std::string& username, EntranceType entrance, bool phone = false) {
        int sent = -1;
        auto done = [&](bool ok) { sent = ok ? 1 : 0; };
        if (phone) {
            AccountService::sendPhoneCode(username, "82", entrance, done);
        } else {
            AccountService::sendEmailCode(username, entrance, done);
        }
        EXPECT_TRUE(runUntil([&] { return sent >= 0; }));
        settleNetwork();
        EXPECT_EQ(sent, 1) << username;
        return server->latestCode(username).value_or("");
    }

    // Binds an e-mail address or a phone number to the logged-in account through the forms' flow.
    FlowAnswer bind(const std::string& username, bool phone = false) {
        const std::string code = requestCode(username, kEntranceBind, phone);
        FlowAnswer answer;
        if (phone) {
            AccountService::submitPhone(username, "82", code, kEntranceBind, record(answer));
        } else {
            AccountService::submitEmail(username, code, kEntranceBind, record(answer));
        }
        waitFor(answer);
        return answer;
    }

    static Value storedUser() { return loadUserInfor(); }
    static bool hasStoredUser() { return KeychainStore::loadObject(kUserInforKey).has_value(); }

    int requests(const std::string& endpoint) const { return server->requestCount(endpoint); }
    std::map<std::string, std::string> lastFields(const std::string& endpoint) const {
        auto request = server->lastRequest(endpoint);
        return request ? request->fields : std::map<std::string, std::string>{};
    }

    // Toasts shown from now on.
    std::size_t toastMark() const { return uikit::ToastView::shownToasts().size(); }
    static std::vector<uikit::ToastRecord> toastsSince(std::size_t mark) {
        const auto& all = uikit::ToastView::shownToasts();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    static std::vector<std::string> toastMessagesSince(std::size_t mark) {
        std::vector<std::string> messages;
        for (const auto& toast : toastsSince(mark)) messages.push_back(toast.message);
        return messages;
    }

    // The attribution event tokens tracked so far, oldest first.
    static std::vector<std::string> trackedEvents() {
        std::vector<std::string> tokens;
        for (const auto& line : platform::AttributionKit::journal()) {
            tokens.push_back(platform::textForm(platform::field(line, "event")));
        }
        return tokens;
    }

    static std::string text(std::string_view key) { return ui::localized(key); }

    std::shared_ptr<uikit::Window> window;
    std::shared_ptr<uikit::ViewController> host;
    std::unique_ptr<sandbox::Server> server;
};

}  // namespace corvane::testing
