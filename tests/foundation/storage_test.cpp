// Durable state: the encrypted keychain, the user defaults file and the keyed archive.
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/nesting_limit.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/crypto.h"
#include "platform/security/keychain.h"
#include "support/app_test.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <filesystem>
#include <set>

using namespace platform;
namespace kc = platform::keychain;

namespace {

// Names one keychain item with service and account both set to the key, so each key maps to a
// single item, using the after-first-unlock accessibility class.
kc::Attributes item(const std::string& key) {
    kc::Attributes a;
    a.service = key;
    a.account = key;
    a.accessible = kc::kSecAttrAccessibleAfterFirstUnlock;
    return a;
}

// Any status other than success becomes nullopt, so the tests treat an absent item and one that
// cannot be opened alike.
std::optional<Bytes> read(const std::string& key) {
    Bytes data;
    if (kc::copyMatching(item(key), &data) != kc::errSecSuccess) return std::nullopt;
    return data;
}

// Replaces rather than adds: the old item is removed first so add cannot report a duplicate, and
// that removal's status is ignored because the item may not exist yet. The fatal assertion returns
// from this helper only, not from the calling test.
void write(const std::string& key, std::string_view value) {
    auto a = item(key);
    kc::remove(a);
    a.valueData = Bytes(value.begin(), value.end());
    ASSERT_EQ(kc::add(a), kc::errSecSuccess);
}

}  // namespace

class StorageTest : public corvane::testing::AppTest {};

TEST_F(StorageTest, KeychainItemsAreIdentifiedSealedAndDurable) {
    write("UserInfor", "token=SECRET-SESSION-TOKEN-1234");
    auto duplicate = item("UserInfor");
    duplicate.valueData = Bytes{1};
    // Same service and account as the stored item, so add must refuse it even though the value
    // differs.
    EXPECT_EQ(kc::add(duplicate), kc::errSecDuplicateItem);
    EXPECT_EQ(read("Other"), std::nullopt);

    restartStorage();
    auto loaded = read("UserInfor");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(crypto::textOf(*loaded), "token=SECRET-SESSION-TOKEN-1234");

    // Nothing of the value is readable in the database files.
    kc::closeDatabase();
    // The empty suffix is the main database file and "-wal" its write-ahead log; a missing file
    // reads as empty and passes.
    for (auto suffix : {"", "-wal"}) {
        auto content = AppSandbox::readFile(kc::databasePath() + suffix).value_or("");
        EXPECT_EQ(content.find("SECRET-SESSION-TOKEN"), std::string::npos) << suffix;
    }
    // The installation key must be readable and writable by its owner only: permission bits 0600,
    // nothing for group or others.
    struct stat keyFile {};
    ASSERT_EQ(::stat((home() + "/Library/Keychains/keychain.key").c_str(), &keyFile), 0);
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);

    EXPECT_EQ(kc::remove(item("UserInfor")), kc::errSecSuccess);
    // Removing the same item twice reports not found the second time, not success.
    EXPECT_EQ(kc::remove(item("UserInfor")), kc::errSecItemNotFound);
    EXPECT_EQ(read("UserInfor"), std::nullopt);
}

TEST_F(StorageTest, TamperedItemBytesReadAsNothing) {
    write("ConfigInfor", "configuration");
    kc::closeDatabase();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(kc::databasePath().c_str(), &db), SQLITE_OK);
    // Overwrites the stored value of every row through SQLite directly while the keychain is
    // closed; the keychain must then refuse those bytes rather than return them.
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE items SET value = x'00112233445566778899AABBCCDDEEFF00112233445566778899'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // Damaged sealed bytes read as absent, not as the bytes themselves.
    EXPECT_EQ(read("ConfigInfor"), std::nullopt);
}

TEST_F(StorageTest, CorruptDatabaseIsMovedAsideAndStartedAfresh) {
    write("UserInfor", "before");
    kc::closeDatabase();
    ::unlink((kc::databasePath() + "-wal").c_str());
    ::unlink((kc::databasePath() + "-shm").c_str());
    // With the WAL and shared-memory files gone only the main file is left to open, and it now
    // holds 8192 bytes of 'x', which is not a database.
    AppSandbox::writeFileAtomically(kc::databasePath(), std::string(8192, 'x'));

    // The unreadable database reads as empty, and a new add then works on a fresh file at the same
    // path.
    EXPECT_EQ(read("UserInfor"), std::nullopt);
    auto fresh = item("UserInfor");
    fresh.valueData = crypto::bytesOf("after");
    ASSERT_EQ(kc::add(fresh), kc::errSecSuccess);
    EXPECT_EQ(read("UserInfor"), crypto::bytesOf("after"));
    EXPECT_TRUE(AppSandbox::fileExists(kc::databasePath()));
}

TEST_F(StorageTest, UserDefaultsSurviveRestartAsXmlPropertyList) {
    auto& defaults = UserDefaults::standard();
    defaults.setObject("IDFA", "00000000-0000-0000-0000-000000000000");
    defaults.setBool("isSDKInit", true);
    defaults.setObject("goodsModel", Value{{"productId", "gem.100"}, {"count", 2}});
    defaults.removeObject("missing");

    std::string path = home() + "/Library/Preferences/com.corvane.tests.plist";
    EXPECT_EQ(defaults.filePath(), path);
    auto file = AppSandbox::readFile(path);
    ASSERT_TRUE(file);
    // rfind at position 0 tests only for a prefix: the file must begin with the XML declaration,
    // not the binary form.
    EXPECT_EQ(file->rfind("<?xml", 0), 0u);

    restartStorage();
    EXPECT_TRUE(defaults.boolForKey("isSDKInit"));
    EXPECT_EQ(defaults.stringForKey("IDFA"), "00000000-0000-0000-0000-000000000000");
    // Nested dictionaries come back with their integer members intact.
    EXPECT_EQ(defaults.objectForKey("goodsModel")["count"], 2);
    EXPECT_EQ(defaults.stringForKey("isSDKInit"), std::nullopt);  // wrong type reads as absent
}

namespace {

// A minimal archivable class: it names itself "Badge" and encodes two fields, and decoding goes
// through the factory registered in the test below.
struct Badge : Codable {
    std::string name;
    int level = 0;
    std::string archivedClassName() const override { return "Badge"; }
    Value encodeFields() const override { return {{"name", name}, {"level", level}}; }
};

}  // namespace

TEST_F(StorageTest, KeyedArchiveRoundTripsValuesAndRecordsAndRefusesGarbage) {
    Value record = {{"uid", 1234},
                    {"token", "t"},
                    {"popup", {{"switch", "1"}, {"closebtn", true}}},
                    {"list", Value::array({1, "two", nullptr, 3.5})},
                    {"zeta", ""},
                    {"alpha", -7}};
    // The record mixes nested dictionaries, an array holding a null and a double, an empty string
    // and a negative number, and its keys are not in alphabetical order, so a writer that sorted
    // them would fail the order check.
    auto bytes = KeyedArchive::archive(record);
    auto back = KeyedArchive::unarchive(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Value>(*back), record);
    EXPECT_EQ(std::get<Value>(*back).begin().key(), "uid");  // order kept

    // The factory reads fields defensively: a missing or empty name becomes an empty string and a
    // missing level becomes 0, so a partial record still yields a Badge.
    KeyedArchive::registerClass("Badge", [](const Value& fields) {
        auto badge = std::make_shared<Badge>();
        badge->name = nonEmptyText(field(fields, "name")).value_or("");
        badge->level = static_cast<int>(integerValue(field(fields, "level")).value_or(0));
        return badge;
    });
    auto badge = std::make_shared<Badge>();
    badge->name = "gold";
    badge->level = 3;
    // An archived Codable comes back in the variant's shared_ptr alternative, and the cast checks
    // that the registered factory built a Badge.
    auto decoded = KeyedArchive::unarchive(KeyedArchive::archive(std::shared_ptr<Codable>(badge)));
    ASSERT_TRUE(decoded);
    auto restored = std::dynamic_pointer_cast<Badge>(std::get<std::shared_ptr<Codable>>(*decoded));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name, "gold");
    EXPECT_EQ(restored->level, 3);

    // Each entry must fail: empty input, a bare binary header, the valid archive cut in half, an
    // archive naming an unregistered class, a list whose top is an array rather than the archive
    // dictionary, and an XML list with an empty dictionary.
    const Bytes garbage[] = {
        {},
        Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)),
        binaryPropertyList(Value{{"$archiver", "CorvaneKeyedArchive"}, {"$top", {{"$class", "Unknown"}}}}),
        binaryPropertyList(Value::array({1, 2})),
        crypto::bytesOf("<plist><dict></dict></plist>"),
    };
    for (const auto& bad : garbage) EXPECT_FALSE(KeyedArchive::unarchive(bad).has_value());
}

TEST_F(StorageTest, DamagedInstallationKeyStartsAfreshAsANewInstall) {
    const std::string keyPath = home() + "/Library/Keychains/keychain.key";
    // Two kinds of damage: an empty key file and a 16-byte one, while a key written afresh has 32
    // bytes.
    for (std::string damaged : {std::string(), std::string(16, 'k')}) {
        SCOPED_TRACE(damaged.size());
        write("UserInfor", "before");
        kc::closeDatabase();
        ASSERT_TRUE(AppSandbox::writeFileAtomically(keyPath, damaged));
        // Cleared so the damage message checked below must come from this round.
        log().clear();

        // With the key unusable the old item reads as absent, and the write after it must work and
        // survive a restart under a newly made key.
        EXPECT_EQ(read("UserInfor"), std::nullopt);
        write("UserInfor", "after");
        restartStorage();
        EXPECT_EQ(read("UserInfor"), crypto::bytesOf("after"));
        EXPECT_EQ(AppSandbox::readFile(keyPath).value_or("").size(), 32u);
        EXPECT_TRUE(log().contains("installation key is damaged"));
    }
    // Both damaged files are kept for a look, not deleted.
    std::set<std::string> aside;
    // Moved-aside files carry a ".damaged-" infix; the part before it names the original, and the
    // set keeps one name per original however many rounds moved it.
    for (const auto& entry : std::filesystem::directory_iterator(home() + "/Library/Keychains")) {
        const std::string name = entry.path().filename();
        if (auto at = name.find(".damaged-"); at != std::string::npos) aside.insert(name.substr(0, at));
    }
    EXPECT_EQ(aside, (std::set<std::string>{"keychain.db", "keychain.key"}));
}

TEST_F(StorageTest, KeyedArchiveKeepsValuesUpToTheNestingLimitAndRefusesDeeperOnes) {
    // Built by moving each level into the next: a copy would recurse through all of them.
    auto nested = [](int levels) {
        // Even levels wrap in an array and odd levels in a dictionary under "k", so both container
        // kinds count toward the depth; nested(n) puts n containers around the leaf.
        Value value = "leaf";
        for (int i = 0; i < levels; ++i) {
            Value wrapper = (i % 2 == 0) ? Value::array() : Value::object();
            if (i % 2 == 0) {
                wrapper.push_back(std::move(value));
            } else {
                wrapper["k"] = std::move(value);
            }
            value = std::move(wrapper);
        }
        return value;
    };
    // A value with exactly kMaxNestingDepth containers is the deepest accepted and must survive
    // the round trip unchanged.
    const Value deepest = nested(kMaxNestingDepth);
    auto back = KeyedArchive::unarchive(KeyedArchive::archive(deepest));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Value>(*back), deepest);

    // Deeper values are refused when archived (no bytes, which never unarchive) and when read.
    EXPECT_TRUE(KeyedArchive::archive(nested(kMaxNestingDepth + 1)).empty());
    // A value far past the limit must be refused the same way.
    EXPECT_TRUE(KeyedArchive::archive(nested(30000)).empty());
    Value layout = Value{{"$class", "NSNull"}};
    // Builds the archive layout by hand, one NSArray per level around an NSNull; the loop runs
    // from 0 through the limit, giving kMaxNestingDepth + 1 arrays, so the reader rather than the
    // writer must refuse the depth.
    for (int i = 0; i <= kMaxNestingDepth; ++i) {
        layout = Value{{"$class", "NSArray"}, {"NS.objects", Value::array({layout})}};
    }
    const Bytes forged =
        binaryPropertyList(Value{{"$archiver", "CorvaneKeyedArchive"}, {"$version", 1}, {"$top", layout}});
    EXPECT_FALSE(KeyedArchive::unarchive(forged).has_value());
}

// libplist aborts the process on a text holding a NUL character: a damaged settings file or keychain record
// must read as nothing instead (a binary key "Game_ID\0\0" and an XML text with a raw NUL, both found by
// fuzzing).
TEST_F(StorageTest, PropertyListsWithNulInATextReadAsNothing) {
    const Bytes written = binaryPropertyList(Value{{"Game_ID", "1001"}, {"name", "x"}});
    std::string binary(written.begin(), written.end());
    // Puts a NUL in place of the underscore with the length kept at 7, so the binary offsets and
    // sizes stay valid and only the text's content is wrong.
    binary.replace(binary.find("Game_ID"), 7, std::string("Game\0ID", 7));
    EXPECT_FALSE(parsePropertyList(binary).has_value());

    // The same fault in XML form: a raw NUL inside a string element.
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x" +
                            std::string(1, '\0') + "y</string></dict></plist>";
    EXPECT_FALSE(parsePropertyList(xml).has_value());
    // The same text written as the defaults file must make synchronize drop its content, and the
    // defaults must still take and return a new value afterwards.
    AppSandbox::createDirectory(AppSandbox::libraryPath() + "/Preferences");
    AppSandbox::writeFileAtomically(UserDefaults::standard().filePath(), xml);
    UserDefaults::standard().synchronize();
    EXPECT_TRUE(UserDefaults::standard().objectForKey("a").is_null());
    UserDefaults::standard().setObject("a", Value("kept"));
    EXPECT_EQ(UserDefaults::standard().stringForKey("a"), "kept");
}

// A text object may hold bytes that are not UTF-8 (a record damaged on disk, a game's text cut in the middle
// of a character). The property-list library cannot write such a text back: it cut "login_visitor\xCB" "ad"
// to "login_visitor" and wrote a lone "\xC1" as a list that never read again (both found by fuzzing the keyed
// archive). Every such byte reads, and is written, as U+FFFD.
TEST_F(StorageTest, KeyedArchiveTextsThatAreNotUtf8KeepABrokenCharacterAndReadAgain) {
    const std::string broken = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string stored;    // the text as archived (valid, so it can be written), then broken in place
        std::string damaged;   // the same number of bytes, as found in the record
        std::string readBack;  // what the record reads as
    };
    // Each damaged text has as many bytes as its stored one, so swapping it into the archive bytes
    // leaves every length and offset valid; the three-byte surrogate reads as three markers, one
    // per byte.
    const Case cases[] = {
        {"lead byte with nothing after it", "a@b.#o", "a@b.#\xC1", "a@b.#" + broken},
        {"lead byte before plain text", "login_visitor-ad",
         "login_visitor\xCB"
         "ad",
         "login_visitor" + broken + "ad"},
        {"surrogate", "a123z", "a\xED\xA0\x80z", "a" + broken + broken + broken + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is used both as a value and as a key, so both paths through the reader meet the
        // damage.
        const Value stored = {{"name", c.stored}, {c.stored, 1}};
        const Bytes written = KeyedArchive::archive(stored);
        std::string bytes(written.begin(), written.end());
        ASSERT_EQ(c.stored.size(), c.damaged.size());
        // Replaces every occurrence, searching on from the replaced spot; the damaged text differs
        // from the stored one, so the loop never matches its own output.
        for (auto at = bytes.find(c.stored); at != std::string::npos; at = bytes.find(c.stored, at)) {
            bytes.replace(at, c.stored.size(), c.damaged);
        }

        auto decoded = KeyedArchive::unarchive(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(decoded);
        const Value expected = {{"name", c.readBack}, {c.readBack, 1}};
        EXPECT_EQ(std::get<Value>(*decoded), expected);
        // Archiving the decoded value again checks that the markers are text the writer accepts
        // and reads back unchanged.
        auto again = KeyedArchive::unarchive(KeyedArchive::archive(*decoded));
        ASSERT_TRUE(again) << "what decodes must archive and decode again";
        EXPECT_EQ(std::get<Value>(*again), expected);
    }

    // A text that is broken before it is stored comes back whole, with the broken byte marked.
    const Value gameText = {{"role", "knight\xE4\xB8"},
                            {"login_visitor\xCB"
                             "ad",
                             "abc123"}};
    // Here the bad bytes are in the value before archiving, so the writer must replace them
    // itself: the two leftover bytes in role become two markers and the lone byte in the key
    // becomes one.
    auto back = KeyedArchive::unarchive(KeyedArchive::archive(gameText));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Value>(*back),
              (Value{{"role", "knight" + broken + broken}, {"login_visitor" + broken + "ad", "abc123"}}));
}
