/*
 * Tests shares taken from the "share" entry of the stored configuration, through two entries:
 * FacebookBridge::shareFromConfig with a completion per call, and FacebookShare's shareFromConfig,
 * which answers through the resultBlock kept on its shared instance. A local TestPeer serves a
 * picture and an HTML page, FloodPeer servers send large bodies, and the Facebook kit's journal
 * shows which shares reached a dialog. The cases cover picture and link shares, configurations
 * with nothing to share, pictures that can't be had or go over MaxImageBytes, and a download that
 * must not hold up the main thread or other requests. Last come isURLText's rules.
 */
#include "support/app_test.h"
#include "support/flood_peer.h"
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
using testing::FloodPeer;
using testing::TestPeer;

std::string tinyPNG() {
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,
                                 13,   'I', 'H', 'D', 'R',  0,    0,    0,    4, 0, 0,
                                 0,    5,   8,   6,   0,    0,    0,    0,    0, 0, 0};
    // sizeof png counts the whole array, so the embedded zero bytes stay in the string.
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

class ConfiguredShareTest : public testing::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        fb::resetJournal();
        // Only the two known paths answer; every other path gets 404, which gives the
        // missing-picture case.
        peer_.setHandler([](const TestPeer::Request& request) {
            if (request.path == "/share.png") return TestPeer::Answer{200, tinyPNG(), "image/png"};
            if (request.path == "/page.html") return TestPeer::Answer{200, "<html></html>", "text/html"};
            return TestPeer::Answer::httpStatus(404);
        });
    }

    void configureShare(const Value& share) {
        // The whole configuration is stored under kConfigInforKey, with the share settings under
        // "share".
        KeychainStore::saveObject(kConfigInforKey, Value{{"share", share}});
    }

    TestPeer peer_;
};

TEST_F(ConfiguredShareTest, BridgeSharesTheConfiguredPictureOrLink) {
    // The "img" type downloads its picture from the peer; the "web" type is shared as a link, as
    // the journal below shows.
    configureShare({{"type", "img"}, {"img", peer_.baseUrl() + "/share.png"}});
    Value answer;
    FacebookBridge::shareFromConfig([&](const Value& r) { answer = r; });
    ASSERT_TRUE(runUntil([&] { return !answer.is_null(); }));
    EXPECT_EQ(answer, Value({{"result", "success"}}));

    setDevice({{"facebook", {{"share", "cancelled"}}}});
    configureShare({{"type", "web"}, {"url", "https://game.test/event?id=7"}});
    // Cleared so that runUntil waits for this share's answer and not the earlier one.
    answer = nullptr;
    FacebookBridge::shareFromConfig([&](const Value& r) { answer = r; });
    ASSERT_TRUE(runUntil([&] { return !answer.is_null(); }));
    EXPECT_EQ(answer, Value({{"result", "cancel"}}));

    EXPECT_EQ(fb::journal()["shares"], Value::parse(R"([{"kind":"photo","photos":1,"userGenerated":true},
        {"kind":"link","url":"https://game.test/event?id=7"}])"));
}

TEST_F(ConfiguredShareTest, NothingToShareCallsNothing) {
    // No configuration, an empty type, text with spaces and a bad percent escape all leave nothing
    // to share.
    const std::vector<Value> shares = {
        Value(),
        {{"type", ""}, {"url", "https://game.test"}},
        {{"type", "link"}, {"url", "not a url"}},
        {{"type", "link"}, {"url", "https://game.test/%zz"}},
    };
    int calls = 0;
    // The kept block and the bridge completion count into one counter, so an answer from either
    // entry fails the check.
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

// An image share whose picture cannot be had still ends, as a failed share, through both entries: the game
// hears of every share it started. A picture is taken up to "MaxImageBytes" (32 MiB unless the app sets it),
// and a download over it is cut off there.
TEST_F(ConfiguredShareTest, APictureThatCannotBeHadEndsTheShareAsFailed) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // The flood body is 64 MiB sent chunked; the big body is 2 MiB sent with its size announced.
    FloodPeer flood(FloodPeer::Send::Chunked, 64 * kMiB, "image/png", tinyPNG());
    FloodPeer big(FloodPeer::Send::Announced, 2 * kMiB, "image/png", tinyPNG());
    const struct {
        Value share;
        const char* limit;  // "MaxImageBytes"; nullptr: the default
        const char* result;
    } cases[] = {
        {{{"type", "img"}, {"img", peer_.baseUrl() + "/missing.png"}}, nullptr, "faile"},
        {{{"type", "img"}, {"img", peer_.baseUrl() + "/page.html"}}, nullptr, "faile"},
        {{{"type", "img"}}, nullptr, "faile"},
        {{{"type", "img"}, {"img", flood.url("/flood.png")}}, "1048576", "faile"},
        {{{"type", "img"}, {"img", big.url("/big.png")}}, "1048576", "faile"},
        {{{"type", "img"}, {"img", big.url("/big.png")}}, nullptr, "success"},
    };
    std::vector<Value> answers;
    FacebookShare::shared()->resultBlock = [&](const Value& r) { answers.push_back(r); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share.dump().substr(0, 80) + (c.limit ? std::string(" limit ") + c.limit : ""));
        // Null limits clear CorvaneSettings, so a limit never carries over into the next case.
        setInfo("CorvaneSettings", c.limit ? Value{{"MaxImageBytes", c.limit}} : Value());
        configureShare(c.share);
        Value answer;
        FacebookBridge::shareFromConfig([&](const Value& r) { answer = r; });
        EXPECT_TRUE(runUntil([&] { return !answer.is_null(); })) << "the bridge's share never ended";
        EXPECT_EQ(answer, Value({{"result", c.result}}));

        // Cleared so that each case expects exactly one answer from the kept block.
        answers.clear();
        FacebookShare::shared()->shareFromConfig();
        EXPECT_TRUE(runUntil([&] { return answers.size() == 1; })) << "the second entry's share never ended";
        EXPECT_EQ(answers, std::vector<Value>{Value({{"result", c.result}})});
    }
    // Only the picture that could be had reached a dialog, once per entry.
    EXPECT_EQ(fb::journal()["shares"].size(), 2u);
    // The flood body is fetched once per entry under a 1 MiB limit; under 32 MiB sent in total
    // shows neither download ran to its 64 MiB end.
    EXPECT_LT(flood.bodyBytesSent(), 32 * kMiB) << "the downloads stopped near their limit";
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
    // This entry's photo share is journaled with userGenerated false, unlike the bridge's true.
    EXPECT_EQ(fb::journal()["shares"][0],
              Value::parse(R"({"kind":"photo","photos":1,"userGenerated":false})"));
}

TEST_F(ConfiguredShareTest, PictureShareHoldsNeitherTheMainThreadNorOtherAnswers) {
    // A short session timeout, so that a share that did wait on the main thread fails quickly instead of
    // hanging.
    platform::net::URLSession::setRequestTimeout(platform::seconds(3));
    peer_.setHandler([](const TestPeer::Request& request) {
        if (request.path == "/share.png") {
            // The picture is held back 300 ms, so the login request below can be answered while it
            // waits.
            return TestPeer::Answer{200, tinyPNG(), "image/png"}.after(std::chrono::milliseconds(300));
        }
        // Every other path, here the login request, gets a 200 answer carrying a uid.
        return TestPeer::Answer::code(200, "ok", Value{{"uid", "7"}});
    });
    configureShare({{"type", "img"}, {"img", peer_.baseUrl() + "/share.png"}});

    // Held by shared_ptr and captured by value, so a callback that comes late still writes to live
    // storage.
    auto loginCalls = std::make_shared<int>(0);
    APIClient::sendRequest(RequestMethod::POST, peer_.baseUrl() + "/users/login", {{"type", "login"}},
                           [loginCalls](bool, const Value&, int, const std::string&) { ++*loginCalls; });
    auto answer = std::make_shared<Value>();
    FacebookBridge::shareFromConfig([answer](const Value& r) { *answer = r; });
    // The call returned while the picture is still on its way: nothing is shown yet.
    EXPECT_FALSE(fb::journal().contains("shares"));

    // Waiting for both answers checks that the delayed picture did not hold up the login request.
    ASSERT_TRUE(runUntil([&] { return !answer->is_null() && *loginCalls == 1; }));
    EXPECT_EQ(*answer, Value({{"result", "success"}}));
    EXPECT_EQ(fb::journal()["shares"], Value::parse(R"([{"kind":"photo","photos":1,"userGenerated":true}])"));
    // Restores the request timeout for later tests.
    platform::net::URLSession::setRequestTimeout(platform::seconds(30));
}

TEST(ShareContentTest, URLTextIsCheckedLikeAURLParserWould) {
    // Any scheme, a percent escape with two hex digits, and a relative path all pass.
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
