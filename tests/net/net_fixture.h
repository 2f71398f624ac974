// The fixture of the network tests: a fresh app, a loopback peer, and the SDK's base addresses pointed at it.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "support/app_test.h"
#include "support/test_peer.h"

#include <string>

namespace corvane::testing {

class NetTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        SDKContext::shared().GameID = "G100";
        SDKContext::shared().loginUrl = peer.baseUrl();
        setDomain(peer.baseUrl(), peer.baseUrl());
    }

    void TearDown() override {
        platform::net::URLSession::setRequestTimeout(platform::seconds(30));
        AppTest::TearDown();
    }

    static void setDomain(const std::string& sdk, const std::string& pay) {
        KeychainStore::saveObject(kConfigInforKey, platform::Value{{"domain", {{"sdk", sdk}, {"pay", pay}}}});
    }

    static void logIn(const platform::Value& user) { KeychainStore::saveObject(kUserInforKey, user); }

    // Runs the main loop until every task of the session has finished and its completion has run.
    void settle() {
        ASSERT_TRUE(runUntil([] { return platform::net::URLSession::shared().tasksInFlight() == 0; }));
        runFor(platform::seconds(0.1));
    }

    TestPeer peer;
};

}  // namespace corvane::testing
