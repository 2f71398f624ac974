// Server answers have a size limit ("MaxAnswerBytes", 4 MiB unless the app sets it). An answer over it is a
// transport failure (-1103), never the server's answer: found from the announced length before any of the
// body is read, else while it streams in, and the SDK never holds more of it than the limit.
#include "net_fixture.h"

#include "sdk/device/activation_service.h"
#include "sdk/net/api_client.h"
#include "sdk/net/http_client.h"
#include "sdk/net/request_envelope.h"
#include "support/flood_peer.h"

namespace corvane::testing {
namespace {

using platform::Value;
using Send = FloodPeer::Send;

const char* nameOf(Send send) {
    switch (send) {
        case Send::Announced:
            return "announced and sent";
        case Send::AnnouncedOnly:
            return "announced, never sent";
        case Send::Chunked:
            return "streamed in chunks";
    }
    return "";
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A valid answer of exactly the size asked for.
const std::string kPrefix = R"({"code":200,"msg":"ok","result":{"pad":")";
const std::string kSuffix = R"("}})";

class AnswerLimitTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        // A client that waited for a body it should have refused would end with a time-out instead.
        platform::net::URLSession::setRequestTimeout(platform::seconds(10));
    }

    struct Outcome {
        int code = 0;  // the answer's code, or the transport's failure code
        std::string message;
    };

    Outcome viaAPIClient(const std::string& url) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        APIClient::sendRequest(RequestMethod::POST, url, {{"type", "login"}},
                               [outcome](bool, const Value&, int code, const std::string& message) {
                                   *outcome = Outcome{code, message};
                               });
        EXPECT_TRUE(runUntil([&] { return outcome->has_value(); }));
        return outcome->value_or(Outcome{});
    }

    // The order core tells a transport failure by its message only.
    Outcome viaHTTPClient(const std::string& url) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        HTTPClient::postEncrypted(
            url, {{"productid", "gem.100"}},
            [outcome](const Value& answer) {
                *outcome = Outcome{envelope::answerCode(answer), ""};
            },
            [outcome](const std::string& message) {
                *outcome = Outcome{-1, message};
            });
        EXPECT_TRUE(runUntil([&] { return outcome->has_value(); }));
        return outcome->value_or(Outcome{});
    }
};

TEST_F(AnswerLimitTest, AnAnswerOverTheLimitIsATransportFailure) {
    const struct {
        const char* setting;  // nullptr: the default limit
        Send send;
        std::size_t bytes;
        bool refused;
    } cases[] = {
        {"65536", Send::Announced, 65536, false},  // exactly the limit: an answer
        {"65536", Send::Chunked, 65536, false},
        {"65536", Send::Announced, 65537, true},        // one byte over, told by the length
        {"65536", Send::Chunked, 65537, true},          // one byte over, found while it streams in
        {"65536", Send::AnnouncedOnly, 1 << 30, true},  // never sent: refused without waiting for it
        {nullptr, Send::Announced, 4 * kMiB, false},
        {nullptr, Send::Chunked, 4 * kMiB + 1, true},
        {"8388608", Send::Chunked, 4 * kMiB + 1, false},  // a studio with larger answers raises it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes " + nameOf(c.send) + ", setting " +
                     (c.setting ? c.setting : "none"));
        setInfo("CorvaneSettings", c.setting ? Value{{"MaxAnswerBytes", c.setting}} : Value());
        FloodPeer flood(c.send, c.bytes, "application/json", kPrefix, kSuffix);

        const Outcome core = viaAPIClient(flood.url("/users/login"));
        EXPECT_EQ(core.code, c.refused ? platform::net::kURLErrorDataLengthExceedsMaximum : 200);
        if (c.refused) {
            EXPECT_EQ(core.message, APIClient::failureMessage(-1103));
        }

        const Outcome order = viaHTTPClient(flood.url("/orders/create"));
        EXPECT_EQ(order.code, c.refused ? -1 : 200);
        if (c.refused) {
            EXPECT_EQ(order.message, HTTPClient::failureMessage(-1103));
        }
    }
}

// A peer that streams far more than the limit is cut off near it: the SDK reads no further than the limit, so
// the peer's socket takes only that and what the loopback buffers hold.
TEST_F(AnswerLimitTest, AFloodIsCutOffAtTheLimit) {
    for (Send send : {Send::Chunked, Send::Announced}) {
        SCOPED_TRACE(nameOf(send));
        FloodPeer flood(send, 96 * kMiB, "application/json", kPrefix, kSuffix);
        EXPECT_EQ(viaAPIClient(flood.url("/users/login")).code, -1103);
        EXPECT_EQ(flood.requestCount(), 1);
        EXPECT_LT(flood.bodyBytesSent(), 32 * kMiB);
    }
}

// An activation answer over the limit is a failed attempt like a lost connection: the stored configuration
// stays, and nothing of the oversized answer is kept.
TEST_F(AnswerLimitTest, AnOversizedActivationStoresNothing) {
    const Value stored = loadConfigInfor();
    ASSERT_FALSE(stored.empty());
    FloodPeer flood(Send::Announced, 8 * kMiB, "application/json", kPrefix, kSuffix);
    SDKContext::shared().loginUrl = flood.url("");
    bool done = false;
    Value config;
    ActivationService::activate([&](const Value& result) {
        config = result;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(config.empty());
    EXPECT_EQ(flood.requestCount(), ActivationService::kMaxAttempts);
    EXPECT_TRUE(loadConfigInfor() == stored) << "the stored configuration was replaced";
}

}  // namespace
}  // namespace corvane::testing
