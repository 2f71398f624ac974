#include "support/app_test.h"
#include "support/test_peer.h"

#include "platform/net/url_session.h"
#include "platform/services/facebook_kit.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/account/facebook_share.h"
#include "sdk/account/share_content.h"
#include "sdk/core/keychain_store.h"
#include "sdk/net/api_client.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using platform::Value;
namespace fb = platform::facebook;
using testing::TestPeer;

std::string tinyPNG() {
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,
                                 13,   'I', 'H', 'D', 'R',  0,    0,    0,    4, 0, 0,
                                 0,    5,   8,   6,   0,    0,    0,    0,    0, 0, 0};
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

class ConfiguredShareTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        fb::resetJournal();
        peer_.setHandler([](const TestPeer::Request& request) {
            if (request.path == "/share.png") return TestPeer::Answer{200, tinyPNG(), "image/png"};
            if (request.path == "/page.html") return TestPeer::Answer{200, "<html></html>", "text/html"};
            return TestPeer::Answer::httpStatus(404);
        });
    }

    void configureShare(const Value& share) {
        KeychainStore::saveObject(kConfigInforKey, Value{{"share", share}});
    }

    TestPeer peer_;
};

TEST_F(ConfiguredShareTest, BridgeSharesTheConfiguredPictureOrLink) {
    configureShare({{"type", "img"}, {"img", peer_.baseUrl() + "/share.png"}});
    Value answer;
    FacebookBridge::shareFromConfig([&](const Value& r) { answer = r; });
    ASSERT_TRUE(runUntil([&] { return !answer.is_null(); }));
    EXPECT_EQ(answer, Value({{"result", "success"}}));

    setDevice({{"facebook", {{"share", "cancelled"}}}});
    configureShare({{"type", "web"}, {"url", "https://game.test/event?id=7"}});
    answer = nullptr;
    FacebookBridge::shareFromConfig([&](const Value& r) { answer = r; });
    ASSERT_TRUE(runUntil([&] { return !answer.is_null(); }));
    EXPECT_EQ(answer, Value({{"result", "cancel"}}));

    EXPECT_EQ(fb::journal()["shares"], Value::parse(R"([{"kind":"photo","photos":1,"userGenerated":true},
        {"kind":"link","url":"https://game.test/event?id=7"}])"));
}

TEST_F(ConfiguredShareTest, NothingToShareCallsNothing) {
    const std::vector<Value> shares = {
        Value(),
        {{"type", ""}, {"url", "https://game.test"}},
        {{"type", "link"}, {"url", "not a url"}},
        {{"type", "link"}, {"url", "https://game.test/%zz"}},
        {{"type", "img"}, {"img", peer_.baseUrl() + "/missing.png"}},
        {{"type", "img"}, {"img", peer_.baseUrl() + "/page.html"}},
        {{"type", "img"}},
    };
    int calls = 0;
    FacebookShare::shared()->resultBlock = [&](const Value&) { ++calls; };
    for (const auto& share : shares) {
        configureShare(share);
        FacebookBridge::shareFromConfig([&](const Value&) { ++calls; });
        FacebookShare::shared()->shareFromConfig();
        runFor(platform::seconds(5));
        EXPECT_EQ(calls, 0) << share;
    }
    EXPECT_FALSE(fb::journal().contains("shares"));
}

TEST_F(ConfiguredShareTest, SecondEntryAnswersEveryDialogThroughItsKeptBlock) {
    std::vector<Value> answers;
    FacebookShare::shared()->resultBlock = [&](const Value& r) { answers.push_back(r); };
    configureShare({{"type", "img"}, {"img", peer_.baseUrl() + "/share.png"}});
    FacebookShare::shared()->shareFromConfig();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 1; }));

    setDevice({{"facebook", {{"share", "failed"}}}});
    configureShare({{"type", "link"}, {"url", "https://game.test"}});
    FacebookShare::shared()->shareFromConfig();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<Value>{{{"result", "success"}}, {{"result", "faile"}}}));
    EXPECT_EQ(fb::journal()["shares"][0],
              Value::parse(R"({"kind":"photo","photos":1,"userGenerated":false})"));
}

TEST_F(ConfiguredShareTest, PictureShareHoldsNeitherTheMainThreadNorOtherAnswers) {
    // A short session timeout, so that a share that did wait on the main thread fails quickly instead of
    // hanging.
    platform::net::URLSession::setRequestTimeout(platform::seconds(3));
    peer_.setHandler([](const TestPeer::Request& request) {
        if (request.path == "/share.png") {
            return TestPeer::Answer{200, tinyPNG(), "image/png"}.after(std::chrono::milliseconds(300));
        }
        return TestPeer::Answer::code(200, "ok", Value{{"uid", "7"}});
    });
    configureShare({{"type", "img"}, {"img", peer_.baseUrl() + "/share.png"}});

    auto loginCalls = std::make_shared<int>(0);
    APIClient::sendRequest(RequestMethod::POST, peer_.baseUrl() + "/users/login", {{"type", "login"}},
                           [loginCalls](bool, const Value&, int, const std::string&) { ++*loginCalls; });
    auto answer = std::make_shared<Value>();
    FacebookBridge::shareFromConfig([answer](const Value& r) { *answer = r; });
    // The call returned while the picture is still on its way: nothing is shown yet.
    EXPECT_FALSE(fb::journal().contains("shares"));

    ASSERT_TRUE(runUntil([&] { return !answer->is_null() && *loginCalls == 1; }));
    EXPECT_EQ(*answer, Value({{"result", "success"}}));
    EXPECT_EQ(fb::journal()["shares"], Value::parse(R"([{"kind":"photo","photos":1,"userGenerated":true}])"));
    platform::net::URLSession::setRequestTimeout(platform::seconds(30));
}

TEST(ShareContentTest, URLTextIsCheckedLikeAURLParserWould) {
    for (const char* good : {"https://game.test/a?b=c&d=%20", "fb://x", "relative/path"}) {
        EXPECT_TRUE(isURLText(good)) << good;
    }
    for (const char* bad :
         {"", "has space", "https://x/%2", "https://x/%g0", "https://x/\xed\x95\x9c", "a\nb"}) {
        EXPECT_FALSE(isURLText(bad)) << bad;
    }
}

}  // namespace
}  // namespace corvane
