// The local store stand-in as an app meets it over months of play: its app receipt holds what the store
// keeps, its queue file and its journal stay sound and bounded, whatever an old or damaged home holds.
#include "pay_fixture.h"

#include "platform/security/crypto.h"

#include <algorithm>
#include <set>

namespace corvane::testing {
namespace {

class LocalStoreTest : public AppTest {
  protected:
    struct Observer : storekit::PaymentTransactionObserver {
        void paymentQueueUpdatedTransactions(const std::vector<storekit::PaymentTransaction>& list) override {
            for (const auto& t : list) seen.push_back(t);
        }
        std::vector<storekit::PaymentTransaction> seen;
    };

    void SetUp() override {
        AppTest::SetUp();
        platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", kCatalog);
        createDirectory(folder());
    }
    void TearDown() override {
        queue().removeTransactionObserver(observer);
        AppTest::TearDown();
    }

    static storekit::PaymentQueue& queue() { return storekit::PaymentQueue::defaultQueue(); }
    static std::string folder() { return platform::AppSandbox::libraryPath() + "/StoreKit"; }
    static void createDirectory(const std::string& path) {
        ASSERT_TRUE(platform::AppSandbox::createDirectory(path));
    }

    // Pays for a product and answers the purchased transaction.
    storekit::PaymentTransaction buy(const std::string& product) {
        queue().addTransactionObserver(observer);
        std::set<std::string> known;
        for (const auto& t : queue().transactions()) known.insert(t.transactionIdentifier);
        storekit::Payment payment;
        payment.productIdentifier = product;
        queue().addPayment(payment);
        storekit::PaymentTransaction bought;
        auto purchased = [&] {
            for (const auto& t : observer->seen) {
                if (t.transactionState == storekit::TransactionState::Purchased &&
                    !known.count(t.transactionIdentifier)) {
                    bought = t;
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(runUntil(purchased));
        return bought;
    }

    // The transactions the app receipt lists, in its order.
    static std::vector<std::string> receiptTransactions() {
        std::vector<std::string> ids;
        auto text = platform::AppSandbox::readFile(storekit::appStoreReceiptPath());
        auto document = text ? platform::parseJSON(*text) : std::nullopt;
        if (!document) return ids;
        const auto payload =
            platform::crypto::base64Decode(platform::textForm(platform::field(*document, "payload")));
        auto content = platform::parseJSON(std::string(payload.begin(), payload.end()));
        if (!content) return ids;
        for (const auto& entry : platform::field(*content, "in_app")) {
            ids.push_back(platform::textForm(platform::field(entry, "transaction_id")));
        }
        return ids;
    }

    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
};

// Finished consumables leave the receipt, as they do in the store; what is unfinished and what is owned for
// good (a non-consumable) stays. So the receipt does not grow with every purchase ever made.
TEST_F(LocalStoreTest, TheAppReceiptListsWhatTheStoreStillKeeps) {
    storekit::StoreScript::chooseTransactionIds({"1", "2", "3"});
    const auto gems = buy("gem.100");
    const auto pass = buy("pass.season");
    buy("gem.500");
    EXPECT_EQ(receiptTransactions(), (std::vector<std::string>{"1", "2", "3"}));

    queue().finishTransaction(gems);
    queue().finishTransaction(pass);
    EXPECT_EQ(receiptTransactions(), (std::vector<std::string>{"2", "3"}));
}

// A home kept from before holds every purchase ever made in its queue file; the receipt is brought down to
// what the store keeps as soon as the store reads it.
TEST_F(LocalStoreTest, AnOldQueueFileKeepsOnlyWhatTheStoreKeeps) {
    Value purchases = Value::array();
    for (int i = 0; i < 2500; ++i) {
        purchases.push_back({{"transaction_id", std::to_string(10000 + i)},
                             {"product_id", i == 7 ? "pass.season" : "gem.100"},
                             {"quantity", 1},
                             {"purchase_date_ms", 1700000000000LL},
                             {"application_username", ""}});
    }
    const Value unfinished = {{"id", "10042"}, {"state", "purchased"}, {"product", "gem.100"}};
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(
        folder() + "/queue.json",
        Value{{"next", 2501}, {"transactions", Value::array({unfinished})}, {"purchases", purchases}}
            .dump()));

    storekit::StoreScript::chooseTransactionIds({"20000"});
    buy("gem.100");
    EXPECT_EQ(receiptTransactions(), (std::vector<std::string>{"10007", "10042", "20000"}));
}

// A damaged queue file whose counter stands at the largest integer: the next payments still get identifiers
// of their own.
TEST_F(LocalStoreTest, ACounterAtTheLargestIntegerDoesNotOverflow) {
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(
        folder() + "/queue.json", R"({"next": 9223372036854775807, "transactions": []})"));
    const auto first = buy("gem.100");
    const auto second = buy("gem.100");
    EXPECT_FALSE(first.transactionIdentifier.empty());
    EXPECT_NE(first.transactionIdentifier, second.transactionIdentifier);
    EXPECT_EQ(storekit::StoreScript::persistedTransactions().size(), 2u);
}

// The journal keeps the newest entries of a home used for months, numbered on without a gap.
TEST_F(LocalStoreTest, TheJournalIsBoundedAndKeepsTheNewestEntries) {
    std::string old;
    const long long count = storekit::StoreJournal::kMaxEntries + 500;
    for (long long seq = 1; seq <= count; ++seq) {
        old += Value{{"seq", seq}, {"event", "note"}, {"transaction", ""}, {"product", "old"}, {"detail", ""}}
                   .dump() +
               "\n";
    }
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(folder() + "/journal.jsonl", old));

    storekit::StoreJournal::note("new");
    buy("gem.100");
    const auto entries = storekit::StoreJournal::entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_LE(entries.size(), storekit::StoreJournal::kMaxEntries);
    EXPECT_EQ(platform::field(entries.back(), "event"), "deliver");
    long long expected = platform::integerValue(platform::field(entries.front(), "seq")).value_or(0);
    for (const auto& entry : entries)
        EXPECT_EQ(platform::integerValue(platform::field(entry, "seq")), expected++);
    EXPECT_GT(expected, count + 2) << "the new entries are numbered after the old ones";
}

}  // namespace
}  // namespace corvane::testing
