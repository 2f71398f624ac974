// The game-facing manager as a game uses it: login, logout, pages, share and the delegate's rules.
#include "manager_fixture.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/security/keychain.h"
#include "platform/uikit/ui_driver.h"

#include <cstdio>
#include <functional>
#include <iterator>

namespace corvane::testing {
namespace {

std::string lastPage() {
    const auto& pages = uikit::SafariViewController::shownURLs();
    return pages.empty() ? "" : pages.back();
}

TEST_F(ManagerTest, LogoutForgetsTheUserAndTellsTheGame) {
    initialise();
    storeGuest();
    SDKManager::shared().logout();
    EXPECT_FALSE(KeychainStore::loadObject(kUserInforKey));
    EXPECT_EQ(game->names(), std::vector<std::string>{"logoutFinished"});
}

// The game's delegate object is gone (the game released the last reference it gave the SDK): answers are
// dropped, never delivered to the object that was behind it, and not kept for a delegate set later.
TEST_F(ManagerTest, AnswersAreDroppedWhenTheGameHasNoDelegate) {
    initialise();
    storeGuest();
    // The recorder outlives the reference the SDK was given, so a call that still reached it would show.
    auto handle = std::shared_ptr<PlatformDelegate>(game.get(), [](PlatformDelegate*) {});
    SDKManager::shared().delegate = handle;
    SDKManager::shared().logout();
    ASSERT_EQ(game->names(), std::vector<std::string>{"logoutFinished"}) << "heard while it was set";

    handle.reset();
    EXPECT_TRUE(SDKManager::shared().delegate.expired()) << "the manager kept the delegate alive";
    storeGuest();
    SDKManager::shared().logout();
    platform::NotificationCenter::defaultCenter().post("IAPResult", Value{{"Msg", "取消支付"}, {"state", 3}});
    EXPECT_FALSE(KeychainStore::loadObject(kUserInforKey)) << "the logout itself still happened";
    EXPECT_EQ(game->calls.size(), 1u) << "an answer reached the released delegate";

    SDKManager::shared().delegate = game;
    runFor(platform::seconds(1));
    EXPECT_EQ(game->calls.size(), 1u) << "a dropped answer was kept for the next delegate";
    SDKManager::shared().logout();
    EXPECT_EQ(game->names(), (std::vector<std::string>{"logoutFinished", "logoutFinished"}));
}

TEST_F(ManagerTest, AStoredUserLogsInSilentlyAndNoPanelOpens) {
    initialise();
    const Value user = storeGuest();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    EXPECT_EQ(game->calls[0].data["user"]["uid"], user["uid"]);
    EXPECT_EQ(game->calls[0].data["success"], true);
    EXPECT_EQ(server->requestCount("/users/login"), 1);
    EXPECT_TRUE(gameWindow()->rootViewController()->childViewControllers().empty());
}

TEST_F(ManagerTest, ShowLoginBeforeInitialisationActivatesFirstThenLogsIn) {
    initialise();
    const Value user = storeGuest();
    relaunch();
    const int huds = uikit::ProgressHUD::showCount();
    const int activations = server->requestCount("/packages/detail");

    SDKManager::shared().showLogin();
    EXPECT_TRUE(uikit::ProgressHUD::isVisible());
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    EXPECT_EQ(game->calls[0].data["user"]["uid"], user["uid"]);
    EXPECT_EQ(server->requestCount("/packages/detail"), activations + 1);
    EXPECT_EQ(uikit::ProgressHUD::showCount(), huds + 1);
    EXPECT_FALSE(uikit::ProgressHUD::isVisible());
}

TEST_F(ManagerTest, ShowLoginTwiceWhileActivatingLogsInOnce) {
    initialise();
    storeGuest();
    relaunch();
    const int huds = uikit::ProgressHUD::showCount();
    const int activations = server->requestCount("/packages/detail");

    SDKManager::shared().showLogin();
    SDKManager::shared().showLogin();  // the player tapped twice
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    runFor(platform::seconds(5));
    EXPECT_EQ(game->count("loginFinished"), 1);
    EXPECT_EQ(server->requestCount("/packages/detail"), activations + 1);
    EXPECT_EQ(server->requestCount("/users/login"), 1);
    EXPECT_EQ(uikit::ProgressHUD::showCount(), huds + 1);
}

TEST_F(ManagerTest, AnActivationThatFinallyFailsTakesTheProgressAwayAndTellsNobody) {
    SDKContext::shared().GameID = "1001";
    SDKContext::shared().loginUrl = server->baseUrl();
    server->httpStatusNext("/packages/detail", 10, 500);

    SDKManager::shared().showLogin();
    EXPECT_TRUE(uikit::ProgressHUD::isVisible());
    ASSERT_TRUE(runUntil([&] { return !uikit::ProgressHUD::isVisible(); }));
    runFor(platform::seconds(5));
    EXPECT_EQ(server->requestCount("/packages/detail"), 10);
    EXPECT_TRUE(game->calls.empty());
    EXPECT_TRUE(gameWindow()->rootViewController()->childViewControllers().empty());

    // The next showLogin tries again.
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return server->requestCount("/packages/detail") == 11; }));
}

// The keychain cannot keep the configuration: the activation showLogin starts succeeds, yet the SDK is still
// not ready after it. showLogin looks once more and stops there: one activation per call, the progress taken
// away, no panel, nothing told to the game.
TEST_F(ManagerTest, AConfigurationThatCannotBeStoredActivatesOncePerShowLogin) {
    initialise();  // the envelope's key is imported now and kept for the run
    // The keychain's folder becomes a file: its database can be neither opened nor created any more.
    const std::string folder = platform::AppSandbox::libraryPath() + "/Keychains";
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".moved").c_str()), 0);
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(folder, "not a folder"));
    platform::keychain::closeDatabase();
    relaunch();
    ASSERT_FALSE(platform::hasEntries(loadConfigInfor()));
    const int huds = uikit::ProgressHUD::showCount();
    const int activations = server->requestCount("/packages/detail");

    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        SDKManager::shared().showLogin();
        EXPECT_TRUE(uikit::ProgressHUD::isVisible());
        ASSERT_TRUE(runUntil([&] {
            return server->requestCount("/packages/detail") == activations + call &&
                   !uikit::ProgressHUD::isVisible();
        }));
        runFor(platform::seconds(5));
        EXPECT_EQ(server->requestCount("/packages/detail"), activations + call);
        EXPECT_EQ(uikit::ProgressHUD::showCount(), huds + call);
        EXPECT_FALSE(uikit::ProgressHUD::isVisible());
    }
    EXPECT_TRUE(game->calls.empty());
    EXPECT_TRUE(gameWindow()->rootViewController()->childViewControllers().empty());
}

TEST_F(ManagerTest, CustomerServiceCarriesTheRoleDetailsTheGameGave) {
    initialise();
    const std::string base = server->baseUrl() + "/support?";

    SDKManager::shared().openCustomerService();
    ASSERT_TRUE(runUntil([&] { return lastPage().rfind(base, 0) == 0; }));
    EXPECT_NE(lastPage().find("gameid=2001"), std::string::npos);
    EXPECT_EQ(lastPage().find("roleId"), std::string::npos);
    uikit::driver::settle();
    ASSERT_TRUE(uikit::driver::tapButton("Done")) << uikit::driver::describeScreen();
    ASSERT_TRUE(runUntil([&] { return !gameWindow()->rootViewController()->presentedViewController(); }));

    RoleInfo role;
    role.roleid = "42";
    role.rolename = "Ayla & Co";
    role.sid = "s1";
    role.vip = "3";
    role.roleLevel = "80";  // carried for the game only
    SDKManager::shared().openCustomerService(role);
    ASSERT_TRUE(runUntil([&] { return lastPage().find("roleId=42") != std::string::npos; }));
    const std::string page = lastPage();
    EXPECT_NE(page.find("roleName=Ayla%20%26%20Co"), std::string::npos);
    EXPECT_NE(page.find("roleVipLevel=3"), std::string::npos);
    EXPECT_NE(page.find("serverId=s1"), std::string::npos);
    // Details the game left out are not sent at all (no placeholder text).
    EXPECT_EQ(page.find("sex="), std::string::npos) << page;
    EXPECT_EQ(page.find("serverName="), std::string::npos) << page;
    EXPECT_EQ(page.find("roleLevel"), std::string::npos) << page;
}

// A configuration without the pages' addresses: the privacy page does not open; the customer-service page is
// the activation server's own, never the built-in development one.
TEST_F(ManagerTest, PagesTheConfigurationDoesNotNameOpenOnlyOnTheGamesServer) {
    ASSERT_TRUE(server->patchConfigJson(R"({"activation": {"csturl": "", "google": {"privacy": ""}}})"));
    initialise();
    const auto pages = uikit::SafariViewController::shownURLs().size();
    SDKManager::shared().openPrivacyPage();
    uikit::driver::settle();
    EXPECT_EQ(uikit::SafariViewController::shownURLs().size(), pages);
    SDKManager::shared().openCustomerService();
    ASSERT_TRUE(runUntil([&] { return uikit::SafariViewController::shownURLs().size() == pages + 1; }));
    EXPECT_EQ(lastPage().rfind(server->baseUrl() + "/support?", 0), 0u) << lastPage();
}

// Every in-app page from a server value opens under one rule: http or https, nothing that would carry a
// second line. A local file, script or an address with CR/LF in it opens nothing, and the log says so without
// the address.
TEST_F(ManagerTest, InAppPagesFromServerValuesOpenOnlyWebAddresses) {
    initialise();
    storeGuest();
    auto configure = [&](const char* key, const Value& value) {
        ASSERT_TRUE(server->patchConfigJson(Value{{"activation", {{key, value}}}}.dump()));
        initialise();
    };
    auto pay = [&](const std::string& page) {
        const Value order = {{"out_trade_no", "T-page"},
                             {"uuid", "U-page"},
                             {"productid", "gem.500"},
                             {"money", "4.99"},
                             {"qzfUrl", page}};
        server->answerNext("/orders/create", 1, Value{{"code", 200}, {"msg", ""}, {"result", order}}.dump());
        PayOrder request;
        request.productid = "gem.500";
        request.money = "4.99";
        SDKManager::shared().pay(request);
    };
    const std::function<void(const std::string&)> pages[] = {
        [&](const std::string& url) {
            configure("csturl", url);
            SDKManager::shared().openCustomerService();
        },
        [&](const std::string& url) {
            configure("google", {{"privacy", url}});
            SDKManager::shared().openPrivacyPage();
        },
        pay,
    };
    const char* pageNames[] = {"customer service", "privacy", "web payment"};
    const struct {
        std::string url;
        bool opens;
    } addresses[] = {
        {"https://pages.example.com/help?", true},
        {"file:///etc/passwd?", false},
        {"javascript:alert(document.cookie)//?", false},
        {"https://pages.example.com/help\r\nSet-Cookie: a=b?", false},
        {"https://pages.example.com/help\n?", false},
    };
    for (std::size_t p = 0; p < std::size(pages); ++p) {
        for (const auto& address : addresses) {
            SCOPED_TRACE(std::string(pageNames[p]) + ": " + Value(address.url).dump());
            log().clear();
            const auto before = uikit::SafariViewController::shownURLs().size();
            pages[p](address.url);
            runFor(platform::seconds(2));
            EXPECT_EQ(uikit::SafariViewController::shownURLs().size(), before + (address.opens ? 1 : 0));
            if (auto page = gameWindow()->rootViewController()->presentedViewController()) {
                page->dismissViewControllerAnimated(false);
            }
            // The refusal's line names no address: it came from outside and may carry anything.
            EXPECT_EQ(log().contains("SDK page not opened: not a usable address"), !address.opens);
        }
    }
}

TEST_F(ManagerTest, ThePrivacyPageIsTheConfiguredOne) {
    initialise();
    SDKManager::shared().openPrivacyPage();
    ASSERT_TRUE(runUntil([&] { return lastPage() == server->baseUrl() + "/pages/privacy"; }));
}

TEST_F(ManagerTest, AShareEndsInShareFinished) {
    initialise();
    SDKManager::shared().shareToFacebook();
    ASSERT_TRUE(runUntil([&] { return game->count("shareFinished") == 1; }));
}

TEST_F(ManagerTest, PurchaseEventsGoToTheAttributionService) {
    initialise();
    SDKManager::shared().reportPurchaseEvent("Times_Purchase", 4.99);
    EXPECT_EQ(journalEvents().back(), "pay001 4.99");
}

}  // namespace
}  // namespace corvane::testing
