#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/keyed_archive.h"
#include "sdk/core/keychain_store.h"
#include "support/app_test.h"

using corvane::KeychainStore;
using platform::Value;

class KeychainStoreTest : public corvane::testing::AppTest {};

TEST_F(KeychainStoreTest, RecordsAreReplacedRemovedAndReadAfresh) {
    auto query = KeychainStore::itemQuery("UserInfor");
    EXPECT_EQ(query.service, "UserInfor");
    EXPECT_EQ(query.account, "UserInfor");
    EXPECT_EQ(query.accessible, platform::keychain::kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_FALSE(query.valueData.has_value());

    EXPECT_FALSE(KeychainStore::loadObject("UserInfor").has_value());
    KeychainStore::saveObject("UserInfor", Value{{"uid", 1}, {"token", "a"}});
    KeychainStore::saveObject("UserInfor", Value{{"uid", 2}, {"token", "b"}});
    EXPECT_EQ(corvane::loadUserInfor(), (Value{{"uid", 2}, {"token", "b"}}));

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

// A server answer nested deeper than an archive may hold used to be stored and then never read again: the player's
// account record was gone. The deepest value that archives reads back; one level more keeps the old record.
TEST_F(KeychainStoreTest, RecordNestedTooDeepKeepsTheOldRecord) {
    auto nested = [](int levels) {
        Value value = "leaf";
        for (int i = 0; i < levels; ++i) value = Value{{"a", Value::array({value})}};
        return value;
    };
    const Value deepest = Value{{"uid", "1"}, {"popup", nested(31)}};  // 63 levels below the record
    KeychainStore::saveObject("UserInfor", deepest);
    EXPECT_EQ(corvane::loadUserInfor(), deepest);

    KeychainStore::saveObject("UserInfor", Value{{"uid", "2"}, {"popup", nested(32)}});
    EXPECT_EQ(corvane::loadUserInfor(), deepest);
    EXPECT_TRUE(platform::KeyedArchive::archive(Value{{"popup", nested(32)}}).empty());
}
