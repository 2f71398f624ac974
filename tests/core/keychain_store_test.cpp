#include "platform/foundation/app_sandbox.h"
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
