/*
 * Checks how a UserModel carries a player's account fields. One part covers which fields survive
 * archiving, either through the keychain or through a keyed archive. Another covers how the
 * property dictionary and its pretty JSON text are built from the set fields only, and which field
 * each account value picks. A separate table test pins each listed login type code to its name.
 * The storage tests use the AppTest fixture so storage can be restarted between save and load; the
 * property and mapper tests need no fixture.
 */
#include "support/app_test.h"

#include "sdk/account/login_type.h"
#include "sdk/account/user_model.h"
#include "sdk/core/keychain_store.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using platform::Value;

// Only the tests that go through the keychain or the keyed archive use this fixture.
class UserModelTest : public testing::AppTest {};

// Sets all eleven optional fields to distinct values, so a test can tell which field a result came
// from.
UserModel everyFieldSet() {
    UserModel model;
    model.userID = "1234";
    model.email = "a@b.kr";
    model.mobile = "01012345678";
    model.code = "82";
    model.firstName = "Min";
    model.lastName = "Kim";
    model.name = "Min Kim";
    model.apple = "001.apple";
    model.google = "g@gmail.com";
    model.idToken = "tok";
    model.verify = "4821";
    return model;
}

TEST(LoginTypeMapperTest, NamesEveryCodeAndNothingElse) {
    // Known codes map to their names, while 8 and 11, which fall between known codes, and 0, a
    // negative, 112 and the largest int must all give an empty name.
    const std::vector<std::pair<LoginType, std::string>> table = {
        {5, "mobile"}, {6, "email"},   {7, "facebook"},  {9, "apple"}, {10, "google"},
        {11, ""},      {110, "login"}, {111, "gmail"},   {8, ""},      {0, ""},
        {-5, ""},      {112, ""},      {2147483647, ""},
    };
    // Streaming the code into the failure message shows which row failed.
    for (const auto& [code, name] : table) EXPECT_EQ(LoginTypeMapper::nameForLoginType(code), name) << code;
}

TEST_F(UserModelTest, ArchiveKeepsExactlyTheSixArchivedFieldsThroughTheKeychain) {
    auto original = std::make_shared<UserModel>(everyFieldSet());
    // encodeFields writes six fields only: mobile, code, apple, google and verify are left out
    // although set.
    EXPECT_EQ(original->encodeFields(), Value::parse(R"({"userID":"1234","email":"a@b.kr","firstName":"Min",
        "lastName":"Kim","name":"Min Kim","idToken":"tok"})"));

    // Stored as a Codable so the load below can hand it back as the object alternative of its
    // variant.
    KeychainStore::saveObject(kFacebookKey, std::static_pointer_cast<platform::Codable>(original));
    // Restarting storage between save and load makes the round trip go through what the keychain
    // kept.
    restartStorage();
    auto loaded = KeychainStore::loadObject(kFacebookKey);
    ASSERT_TRUE(loaded);
    // get_if gives null if the value came back as anything other than a Codable object, which the
    // next assertion catches.
    auto* record = std::get_if<std::shared_ptr<platform::Codable>>(&*loaded);
    ASSERT_TRUE(record);
    auto restored = std::dynamic_pointer_cast<UserModel>(*record);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->userID, "1234");
    EXPECT_EQ(restored->email, "a@b.kr");
    EXPECT_EQ(restored->firstName, "Min");
    EXPECT_EQ(restored->lastName, "Kim");
    EXPECT_EQ(restored->name, "Min Kim");
    EXPECT_EQ(restored->idToken, "tok");
    // The five fields encodeFields skips come back unset, not as empty strings.
    EXPECT_FALSE(restored->mobile);
    EXPECT_FALSE(restored->code);
    EXPECT_FALSE(restored->apple);
    EXPECT_FALSE(restored->google);
    EXPECT_FALSE(restored->verify);
}

TEST_F(UserModelTest, UnsetFieldsStayUnsetAfterArchiving) {
    UserModel partial;
    partial.userID = "77";
    auto bytes = platform::KeyedArchive::archive(std::make_shared<UserModel>(partial));
    auto object = platform::KeyedArchive::unarchive(bytes);
    ASSERT_TRUE(object);
    auto restored =
        std::dynamic_pointer_cast<UserModel>(std::get<std::shared_ptr<platform::Codable>>(*object));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->userID, "77");
    EXPECT_FALSE(restored->email);
    EXPECT_FALSE(restored->idToken);
    // Only the one set field appears, so unset optionals are not written as nulls or empty
    // strings.
    EXPECT_EQ(propertyDictionary(*restored), Value::parse(R"({"userID":"77"})"));
}

TEST(UserModelPropertiesTest, DictionaryFollowsDeclarationOrderAndSkipsUnsetFields) {
    auto all = propertyDictionary(everyFieldSet());
    std::vector<std::string> keys;
    for (const auto& [key, value] : all.items()) keys.push_back(key);
    // Keys follow declaration order rather than sorted order, so mobile and code sit between email
    // and firstName.
    EXPECT_EQ(keys, (std::vector<std::string>{"userID", "email", "mobile", "code", "firstName", "lastName",
                                              "name", "apple", "google", "idToken", "verify"}));

    UserModel phone;
    phone.mobile = "0101";
    phone.code = "82";
    phone.verify = "1234";
    // dump keeps that order too, so the string comparison checks order as well as content.
    EXPECT_EQ(propertyDictionary(phone).dump(), R"({"mobile":"0101","code":"82","verify":"1234"})");
    // A model with nothing set gives an empty object, not null.
    EXPECT_EQ(propertyDictionary(UserModel{}), Value::object());
}

TEST(UserModelPropertiesTest, ExtensionTextIsPrettyJSONOfTheSetFields) {
    UserModel apple;
    apple.apple = "001234.abcd";
    // The pretty form uses two-space indentation and puts the closing brace on its own line.
    EXPECT_EQ(extensionText(apple), "{\n  \"apple\": \"001234.abcd\"\n}");
    EXPECT_EQ(Value::parse(extensionText(apple)), Value::parse(R"({"apple":"001234.abcd"})"));

    UserModel korean;
    korean.name = "김민";
    korean.verify = "0042";
    // Compared as parsed values so the check does not depend on how non-ASCII text is escaped.
    EXPECT_EQ(Value::parse(extensionText(korean)), Value::parse(R"({"name":"김민","verify":"0042"})"));
    EXPECT_EQ(extensionText(UserModel{}), "{}");
}

TEST(UserModelPropertiesTest, AccountValuesTakeTheFirstNonEmptyField) {
    UserModel phone;
    phone.mobile = "0101";
    phone.userID = "0101-id";
    EXPECT_EQ(phone.loginUsername(), "0101");
    phone.email = "";
    // An empty email must not be chosen: only non-empty fields count.
    EXPECT_EQ(phone.loginUsername(), "0101");
    // checkBindUid looks at a different set of fields: here it gives userID, and with an e-mail
    // set it gives the address.
    EXPECT_EQ(phone.checkBindUid(), "0101-id");

    UserModel mail;
    mail.email = "m@x.kr";
    mail.userID = "m-id";
    EXPECT_EQ(mail.loginUsername(), "m@x.kr");
    EXPECT_EQ(mail.checkBindUid(), "m@x.kr");

    UserModel google;
    google.google = "g@gmail.com";
    EXPECT_EQ(google.loginUsername(), "g@gmail.com");
    // A model with only google set has a login username but no bind uid, and an empty model has
    // neither.
    EXPECT_FALSE(google.checkBindUid());
    EXPECT_FALSE(UserModel{}.loginUsername());
}

}  // namespace
}  // namespace corvane
