// The example game server's checks, case by case: only a notice signed with the game's secret over exactly
// its timestamp and body, within the window, is granted, and only once per delivery id.
#include "delivery_fixture.h"
#include "delivery_notice.h"

#include <gtest/gtest.h>

namespace sandbox::testing {
namespace {

// Each refused case changes one thing from the good notice and is sent before any good one. An
// empty grants() list afterwards therefore shows that none of them recorded anything. Only then is
// the good notice sent twice.
TEST(ReceiverTest, GrantsOnlyWhatIsSignedRightAndOnlyOnce) {
    ScratchDir folder;
    std::string error;
    auto receiver =
        game_server::DeliveryReceiver::open({folder.path() + "/grants.sqlite3", kSecret, 300}, &error);
    ASSERT_NE(receiver, nullptr) << error;
    // The clock is fixed and handed to every receive() call. The cases at now - 301 and now + 301
    // sit one second past the 300 given to open(), on either side.
    const int64_t now = 1'800'000'000;
    const std::string ts = std::to_string(now);
    const std::string body =
        R"({"delivery_id":"d1","out_trade_no":"CV1","uid":"100001","roleid":"r","productid":"p","amount":499})";
    const std::string good = deliverySignature(kSecret, ts, body);
    struct Case {
        const char* what;
        std::string timestamp;
        std::string signature;
        std::string body;
        int status;
    };
    // Only the last case has a correct signature. It answers 400 rather than 401 because "[]"
    // carries no notice fields, so the signature is accepted and the content is refused. The "bare
    // hex" case drops the first seven characters of the good signature, which leaves it unchanged
    // in every other way.
    const Case refused[] = {
        {"another secret", ts, deliverySignature("another secret", ts, body), body, 401},
        {"the body altered", ts, good, R"({"delivery_id":"d1","out_trade_no":"CV1","amount":99999})", 401},
        {"the timestamp altered", std::to_string(now + 1), good, body, 401},
        {"signed too long ago", std::to_string(now - 301),
         deliverySignature(kSecret, std::to_string(now - 301), body), body, 401},
        {"signed in the future", std::to_string(now + 301),
         deliverySignature(kSecret, std::to_string(now + 301), body), body, 401},
        {"no signature", ts, "", body, 401},
        {"no timestamp", "", good, body, 401},
        {"a timestamp that is no number", "18e8", deliverySignature(kSecret, "18e8", body), body, 401},
        {"the bare hex without its algorithm", ts, good.substr(7), body, 401},
        {"the signature cut short", ts, good.substr(0, good.size() - 2), body, 401},
        {"signed, but no notice", ts, deliverySignature(kSecret, ts, "[]"), "[]", 400},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(receiver->receive(c.timestamp, c.signature, c.body, now).status, c.status) << c.what;
    }
    EXPECT_TRUE(receiver->grants().empty());

    // The first correctly signed notice for delivery id d1 answers 200 and reports a grant.
    const auto first = receiver->receive(ts, good, body, now);
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.granted);
    // The same notice again, signed afresh later (a retry), is answered 2xx and grants nothing.
    const std::string later = std::to_string(now + 60);
    // The repeat carries its own clock of now + 60 with a fresh signature, so it passes the time
    // check. It still grants nothing, because delivery id d1 was already granted.
    const auto repeat = receiver->receive(later, deliverySignature(kSecret, later, body), body, now + 60);
    EXPECT_EQ(repeat.status, 200);
    EXPECT_FALSE(repeat.granted);
    // There is exactly one grant record, from the first receive(), with the body's order and
    // amount.
    ASSERT_EQ(receiver->grants().size(), 1u);
    EXPECT_EQ(receiver->grants().front().outTradeNo, "CV1");
    EXPECT_EQ(receiver->grants().front().amount, 499);
}

}  // namespace
}  // namespace sandbox::testing
