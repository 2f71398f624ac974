/*
 * Tests KeychainStore against the platform keychain, which a sqlite database backs. Records
 * replace each other, are removed, and are read again after the storage restarts, and a stored
 * shape other than the one asked for reads as missing. The later tests make a replacement fail,
 * make it too large or kill the process while it saves, and each checks that the old record is
 * still there. failKeychainInserts edits the database directly, so it closes the keychain's
 * connection first.
 */
#include "sdk/core/keychain_store.h"
#include "platform/foundation/app_sandbox.h"
#include "support/app_test.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

using corvane::KeychainStore;
using platform::Value;

class KeychainStoreTest : public corvane::testing::AppTest {};

TEST_F(KeychainStoreTest, RecordsAreReplacedRemovedAndReadAfresh) {
    // A query uses the key as both service and account and carries no value data.
    auto query = KeychainStore::itemQuery("UserInfor");
    EXPECT_EQ(query.service, "UserInfor");
    EXPECT_EQ(query.account, "UserInfor");
    EXPECT_EQ(query.accessible, platform::keychain::kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_FALSE(query.valueData.has_value());

    EXPECT_FALSE(KeychainStore::loadObject("UserInfor").has_value());
    KeychainStore::saveObject("UserInfor", Value{{"uid", 1}, {"token", "a"}});
    KeychainStore::saveObject("UserInfor", Value{{"uid", 2}, {"token", "b"}});
    EXPECT_EQ(corvane::loadUserInfor(), (Value{{"uid", 2}, {"token", "b"}}));

    // After the storage restarts, the record is read from storage again and not from memory.
    restartStorage();
    EXPECT_EQ(corvane::loadUserInfor()["token"], "b");
    KeychainStore::removeObject("UserInfor");
    KeychainStore::removeObject("UserInfor");  // harmless
    EXPECT_FALSE(KeychainStore::loadObject("UserInfor").has_value());
    EXPECT_TRUE(corvane::loadUserInfor().empty());

    KeychainStore::saveObject("CountryCode", Value::array({{{"code", "+82"}}}));
    EXPECT_TRUE(KeychainStore::loadArray("CountryCode").has_value());
    EXPECT_FALSE(KeychainStore::loadDictionary("CountryCode").has_value());  // another shape reads as missing

    KeychainStore::saveObject("ConfigInfor", Value::object());
    EXPECT_FALSE(corvane::hasConfigInfor());  // an empty configuration is no activation
}

TEST_F(KeychainStoreTest, PreferencesFolderIsCreatedUnderLibrary) {
    std::string path = corvane::SandboxPaths::preferencesFolderPath();
    EXPECT_EQ(path, home() + "/Library/Preferences/com.corvane.tests");
    EXPECT_TRUE(platform::AppSandbox::isDirectory(path));
    EXPECT_TRUE(corvane::SandboxPaths::ensureDirectory(path));
    EXPECT_TRUE(corvane::SandboxPaths::ensureDirectory(home() + "/a/b/c"));
}

namespace {

// Makes every later insert into the keychain fail, as a full disk or an I/O error would, between the removal
// of the old item and the addition of the new one.
void failKeychainInserts(bool fail) {
    // The keychain's own connection is closed first, so it sees the trigger when it opens again.
    platform::keychain::closeDatabase();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::keychain::databasePath().c_str(), &db), SQLITE_OK);
    const char* sql = fail ? "CREATE TRIGGER failing_insert BEFORE INSERT ON items "
                             "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"
                           : "DROP TRIGGER failing_insert";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

// The replacement's insert aborts after the old item was removed, yet the old record must still
// read back, so removal and insert succeed or fail together.
TEST_F(KeychainStoreTest, AFailedReplacementKeepsTheOldRecord) {
    const Value guest = {{"uid", 1}, {"token", "a"}};
    KeychainStore::saveObject("UserInfor", guest);
    failKeychainInserts(true);
    KeychainStore::saveObject("UserInfor", Value{{"uid", 2}, {"token", "b"}});
    EXPECT_EQ(corvane::loadUserInfor(), guest);

    failKeychainInserts(false);
    KeychainStore::saveObject("UserInfor", Value{{"uid", 2}, {"token", "b"}});
    EXPECT_EQ(corvane::loadUserInfor()["uid"], 2);
}

// A record is never larger than the largest answer the SDK takes ("MaxAnswerBytes"): an oversized one leaves
// the stored record as it was.
TEST_F(KeychainStoreTest, ARecordOverTheAnswerLimitKeepsTheOldOne) {
    const Value guest = {{"uid", 1}, {"token", "a"}};
    // The default limit lets 1 MiB of text through and refuses 5 MiB; a setting of 65536, given as
    // text, takes effect in both directions.
    const struct {
        const char* setting;  // nullptr: the default limit
        std::size_t textBytes;
        bool stored;
    } cases[] = {
        {nullptr, 1 << 20, true},
        {nullptr, std::size_t{5} << 20, false},
        {"65536", 60000, true},
        {"65536", 70000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.textBytes) + " bytes, setting " + (c.setting ? c.setting : "none"));
        setInfo("CorvaneSettings", c.setting ? Value{{"MaxAnswerBytes", c.setting}} : Value());
        // Each case starts from the guest record and an empty log, so the checks see only this
        // save.
        KeychainStore::saveObject("UserInfor", guest);
        log().clear();
        const Value big = {{"uid", 2}, {"popup", {{"tip", std::string(c.textBytes, 'x')}}}};
        KeychainStore::saveObject("UserInfor", big);
        EXPECT_EQ(corvane::loadUserInfor() == big, c.stored);
        if (!c.stored) {
            EXPECT_TRUE(corvane::loadUserInfor() == guest) << "the old record is gone";
            EXPECT_TRUE(log().contains("KeychainStore: UserInfor not saved"));
        }
    }
}

// A process killed at any moment of a save leaves the old or the new record, never none.
TEST_F(KeychainStoreTest, AProcessKilledWhileSavingLeavesARecord) {
    // The first record's 300-character token makes it much longer than the second.
    const Value records[] = {{{"uid", 1}, {"token", std::string(300, 'a')}}, {{"uid", 2}, {"token", "b"}}};
    KeychainStore::saveObject("UserInfor", records[0]);
    // A fixed seed gives the same kill delays on every run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 40; ++round) {
        platform::keychain::closeDatabase();  // the child opens its own connection
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child alternates the two records until it is killed and never leaves this loop.
            for (std::size_t i = 0;; ++i) KeychainStore::saveObject("UserInfor", records[i % 2]);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(2000, 25000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Value stored = corvane::loadUserInfor();
        ASSERT_TRUE(stored == records[0] || stored == records[1])
            << "round " << round << ": " << stored.dump();
    }
}
